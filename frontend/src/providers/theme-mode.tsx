import { createContext, useContext, useEffect, useState, type ReactNode } from "react";

import { appWindow } from "../services/window";
import { bridgeAvailable } from "../services/transport";
import type { ThemeMode } from "../services/theme";
import { useKestrin } from "./settings";

type ThemeModeState = { mode: ThemeMode; setMode: (mode: ThemeMode) => void };
const ThemeModeContext = createContext<ThemeModeState | null>(null);

export function systemMode(): ThemeMode {
  return window.matchMedia?.("(prefers-color-scheme: dark)").matches ? "dark" : "light";
}

export function initialMode(setting: string | null | undefined, injected: unknown): ThemeMode {
  if (setting === "light" || setting === "dark") return setting;
  if (!setting && (injected === "light" || injected === "dark")) return injected;
  return systemMode();
}

export function ThemeModeProvider({ initial, children }: { initial: ThemeMode; children: ReactNode }) {
  const [mode, setMode] = useState<ThemeMode>(initial);
  return <ThemeModeContext.Provider value={{ mode, setMode }}>{children}</ThemeModeContext.Provider>;
}

export function useThemeMode(): ThemeModeState {
  const state = useContext(ThemeModeContext);
  if (!state) throw new Error("useThemeMode must be used within ThemeModeProvider");
  return state;
}

// "light" and "dark" as chosen; "system" follows the window's theme, live.
export function useFollowThemeSetting(): void {
  const { settings } = useKestrin();
  const { setMode } = useThemeMode();
  const chosen = settings?.theme_mode ?? "system";
  useEffect(() => {
    if (chosen === "light" || chosen === "dark") {
      setMode(chosen);
      if (bridgeAvailable()) appWindow.setTheme(chosen).catch((error) => console.warn("[theme] set_theme failed:", error));
      return;
    }
    let alive = true;
    const media = window.matchMedia?.("(prefers-color-scheme: dark)");
    const onMedia = () => alive && setMode(media.matches ? "dark" : "light");
    media?.addEventListener("change", onMedia);
    let unlisten: (() => void) | undefined;
    if (bridgeAvailable()) {
      appWindow.setTheme(null).catch((error) => console.warn("[theme] set_theme failed:", error));
      appWindow.theme().then((t) => alive && t && setMode(t), () => alive && setMode(systemMode()));
      appWindow
        .on<"light" | "dark">("theme-changed", (e) => alive && setMode(e.payload === "dark" ? "dark" : "light"))
        .then((u) => (alive ? (unlisten = u) : u()), (error) => console.warn("[theme] listen failed:", error));
    } else {
      setMode(systemMode());
    }
    return () => {
      alive = false;
      media?.removeEventListener("change", onMedia);
      unlisten?.();
    };
  }, [chosen, setMode]);
}
