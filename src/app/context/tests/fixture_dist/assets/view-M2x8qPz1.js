export function render(root, worker) {
  root.textContent = "Quenor";
  worker.postMessage("start");
}
