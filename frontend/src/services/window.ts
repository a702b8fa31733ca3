// The window plugin's commands for the page's own window; failures are the caller's to log.
import { invoke, listen, type EventMessage, type UnlistenFn } from "./transport";

const call = <T>(command: string, args: Record<string, unknown> = {}) =>
  invoke<T>(`plugin:window|${command}`, { label: "main", ...args });

export const appWindow = {
  isMaximized: () => call<boolean>("is_maximized"),
  isMinimized: () => call<boolean>("is_minimized"),
  isVisible: () => call<boolean>("is_visible"),
  isDecorated: () => call<boolean>("is_decorated"),
  setDecorations: (value: boolean) => call<null>("set_decorations", { value }),
  minimize: () => call<null>("minimize"),
  toggleMaximize: () => call<null>("toggle_maximize"),
  close: () => call<null>("close"),
  theme: () => call<"light" | "dark" | null>("theme"),
  setTheme: (value: "light" | "dark" | null) => call<null>("set_theme", { value }),
  startDragging: () => call<null>("start_dragging"),
  on: <T>(event: string, handler: (e: EventMessage<T>) => void): Promise<UnlistenFn> => listen<T>(`window://${event}`, handler),
};

// Shown when the document is visible and the window is visible and not minimized.
export async function windowShown(): Promise<boolean> {
  if (document.visibilityState !== "visible") return false;
  try {
    const [visible, minimized] = await Promise.all([appWindow.isVisible(), appWindow.isMinimized()]);
    return visible && !minimized;
  } catch (error) {
    console.warn("[pending-failures] window state unavailable:", error);
    return false;
  }
}
