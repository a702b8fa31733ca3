import { render } from "./view-M2x8qPz1.js";
const worker = new Worker("/assets/traffic-monitor-worker-Ab3dE9f_.js", { type: "module" });
render(document.getElementById("root"), worker);
