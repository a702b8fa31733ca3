import { createRoot } from "react-dom/client";

import { App } from "./App";
import type { IKestrin } from "./bindings/commands";
import { preloadHomeCards } from "./pages/home/lazy-cards";
import { preloadRules } from "./providers/rules-read";
import { initialMode } from "./providers/theme-mode";
import { setPreloadedSettings } from "./providers/settings";
import { getKestrinConfig } from "./services/cmds";
import { closeAllStreams } from "./services/core-streams";
import { addEmojiFont } from "./services/emoji-font";
import { hasTextKey, i18n, loadLanguage } from "./services/i18n";
import { startLanguage } from "./services/languages";
import { setKnownKeyCheck } from "./services/notice";
import { setFlightRefresher } from "./services/single-flight";
import { refreshKeys } from "./services/cache";
import { bridgeAvailable } from "./services/transport";

type InjectedGlobals = { __KESTRIN_INITIAL_THEME_MODE?: unknown };

const BLOCKED_CTRL = new Set(["f", "g", "h", "j", "p", "q", "r", "u"]);

// Browser shortcuts that would reload, print, search or navigate away.
window.addEventListener(
  "keydown",
  (event) => {
    const key = event.key.toLowerCase();
    const blocked =
      key === "f5" ||
      key === "f7" ||
      (event.altKey && (key === "arrowleft" || key === "arrowright")) ||
      ((event.ctrlKey || event.metaKey) && BLOCKED_CTRL.has(key));
    if (blocked) {
      event.preventDefault();
      event.stopPropagation();
    }
  },
  true,
);

if (typeof window.ResizeObserver === "undefined") {
  window.ResizeObserver = class {
    private readonly callback: () => void;
    constructor(callback: () => void) {
      this.callback = callback;
    }
    observe() {
      window.addEventListener("resize", this.callback);
    }
    unobserve() {
      window.removeEventListener("resize", this.callback);
    }
    disconnect() {
      window.removeEventListener("resize", this.callback);
    }
  } as unknown as typeof ResizeObserver;
}

window.addEventListener("error", (event) => console.error("[window] error:", event.error ?? event.message));
window.addEventListener("unhandledrejection", (event) => console.error("[window] unhandled rejection:", event.reason));
const closeStreams = () => bridgeAvailable() && closeAllStreams();
window.addEventListener("beforeunload", closeStreams);
document.addEventListener("DOMContentLoaded", closeStreams);

setKnownKeyCheck(hasTextKey);
const emojiFontReady = addEmojiFont();
setFlightRefresher(refreshKeys);

const container = document.getElementById("root");
if (!container) throw new Error("Failed to find the root element: root");
const root = createRoot(container);

function cachedLanguage(): string | null {
  try {
    return localStorage.getItem("kestrin-language");
  } catch {
    return null;
  }
}

async function preload(): Promise<IKestrin | null> {
  try {
    return await getKestrinConfig();
  } catch (error) {
    console.warn("[preload.ts] Failed to read Kestrin config:", error);
    return null;
  }
}

const injected = (window as InjectedGlobals).__KESTRIN_INITIAL_THEME_MODE;

async function start(): Promise<void> {
  let settings: IKestrin | null = null;
  preloadRules(location.pathname);
  preloadHomeCards();
  try {
    settings = await preload();
    setPreloadedSettings(settings);
    await i18n.changeLanguage(await loadLanguage(startLanguage(settings?.language, cachedLanguage(), navigator.language)));
  } catch (error) {
    console.error("[main.tsx] App bootstrap failed, falling back to default language:", error);
    await loadLanguage("zh").catch(() => undefined);
    await i18n.changeLanguage("zh");
  }
  await emojiFontReady;
  root.render(<App mode={initialMode(settings?.theme_mode, injected)} />);
}

void start();
