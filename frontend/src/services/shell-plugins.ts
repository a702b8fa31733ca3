// The shell plugins the shared services call themselves.
import { invoke } from "./transport";

export const writeClipboardText = (text: string) => invoke<null>("plugin:clipboard-manager|write_text", { text });
export const readClipboardText = () => invoke<string>("plugin:clipboard-manager|read_text");
export const openUrl = (url: string) => invoke<null>("plugin:opener|open_url", { url });

export const SERVICE_PERMISSION_HELP = "https://quenor.app/help/service-core-permissions";
