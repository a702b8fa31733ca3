import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from "react";

import { appWindow } from "../services/window";
import { bridgeAvailable } from "../services/transport";

type WindowState = {
  decorated: boolean | null;
  maximized: boolean;
  toggleDecorations: () => Promise<void>;
  minimize: () => void;
  close: () => void;
  toggleMaximize: () => Promise<void>;
  currentWindow: typeof appWindow;
};
const WindowContext = createContext<WindowState | null>(null);

const logged = (what: string) => (error: unknown) => console.warn(`[WindowProvider] ${what} failed:`, error);

export function WindowProvider({ children }: { children: ReactNode }) {
  const [decorated, setDecorated] = useState<boolean | null>(null);
  const [maximized, setMaximized] = useState(false);
  const lastSize = useRef<string>("");

  useEffect(() => {
    if (!bridgeAvailable()) return;
    let alive = true;
    appWindow.isDecorated().then((d) => alive && setDecorated(d), logged("is_decorated"));
    appWindow.isMaximized().then((m) => alive && setMaximized(m), logged("is_maximized"));
    let timer: ReturnType<typeof setTimeout> | undefined;
    const unlisten = appWindow.on<{ width: number; height: number }>("resized", (e) => {
      const size = `${e.payload?.width}x${e.payload?.height}`;
      if (size === lastSize.current) return;
      lastSize.current = size;
      clearTimeout(timer);
      timer = setTimeout(() => appWindow.isMaximized().then((m) => alive && setMaximized(m), logged("is_maximized")), 300);
    });
    return () => {
      alive = false;
      clearTimeout(timer);
      unlisten.then((u) => u(), (error) => console.warn("[WindowProvider] 清理监听器失败:", error));
    };
  }, []);

  const toggleDecorations = useCallback(async () => {
    try {
      const current = await appWindow.isDecorated();
      await appWindow.setDecorations(!current);
      setDecorated(!current);
    } catch (error) {
      logged("set_decorations")(error);
    }
  }, []);
  const minimize = useCallback(() => void setTimeout(() => appWindow.minimize().catch(logged("minimize")), 10), []);
  const close = useCallback(() => void setTimeout(() => appWindow.close().catch(logged("close")), 20), []);
  const toggleMaximize = useCallback(async () => {
    try {
      await appWindow.toggleMaximize();
      setMaximized(await appWindow.isMaximized());
    } catch (error) {
      logged("toggle_maximize")(error);
    }
  }, []);

  return (
    <WindowContext.Provider value={{ decorated, maximized, toggleDecorations, minimize, close, toggleMaximize, currentWindow: appWindow }}>
      {children}
    </WindowContext.Provider>
  );
}

export function useWindow(): WindowState {
  const state = useContext(WindowContext);
  if (!state) throw new Error("useWindow must be used within WindowProvider");
  return state;
}
