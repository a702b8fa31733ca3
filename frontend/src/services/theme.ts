// Palettes, the component theme and the document-level style of the shell.
import { createTheme, type Theme } from "@mui/material/styles";

import type { IKestrinTheme } from "../bindings/commands";

export type ThemeMode = "light" | "dark";
// The settings carry no background image, blend mode or opacity: those stay
// none, "normal" and 1.
export type ThemeSetting = Partial<IKestrinTheme>;

const FONT_LIST =
  '-apple-system, BlinkMacSystemFont, "Microsoft YaHei UI", "Microsoft YaHei", Roboto, "Helvetica Neue", Arial, sans-serif, "Apple Color Emoji", "twemoji mozilla"';

// Monospaced text ends with the emoji fonts too, for flags in node names.
export const MONO_FONT_LIST = 'monospace, "Apple Color Emoji", "twemoji mozilla"';

export const DEFAULT_PALETTES = {
  light: {
    primary_color: "#007A60", secondary_color: "#F56521", primary_text: "#000000", secondary_text: "#3C3C4399",
    info_color: "#007A60", error_color: "#FF3B30", warning_color: "#FF9500", success_color: "#06943D",
    background_color: "#F5F5F5", font_family: FONT_LIST,
  },
  dark: {
    primary_color: "#3DC6A3", secondary_color: "#FF9F0A", primary_text: "#FFFFFF", secondary_text: "#EBEBF599",
    info_color: "#3DC6A3", error_color: "#FF453A", warning_color: "#FF9F0A", success_color: "#30D158",
    background_color: "#2E303D", font_family: FONT_LIST,
  },
} as const;

function pick(value: string | null | undefined, fallback: string): string {
  return typeof value === "string" && value.trim() !== "" ? value : fallback;
}

function buildFrom(mode: ThemeMode, setting: ThemeSetting): Theme {
  const d = DEFAULT_PALETTES[mode];
  return createTheme({
    breakpoints: { values: { xs: 0, sm: 650, md: 900, lg: 1200, xl: 1536 } },
    palette: {
      mode,
      primary: { main: pick(setting.primary_color, d.primary_color) },
      secondary: { main: pick(setting.secondary_color, d.secondary_color) },
      info: { main: pick(setting.info_color, d.info_color) },
      error: { main: pick(setting.error_color, d.error_color) },
      warning: { main: pick(setting.warning_color, d.warning_color) },
      success: { main: pick(setting.success_color, d.success_color) },
      text: { primary: pick(setting.primary_text, d.primary_text), secondary: pick(setting.secondary_text, d.secondary_text) },
      background: { paper: d.background_color, default: d.background_color },
    },
    shadows: Array(25).fill("none") as Theme["shadows"],
    // Without shadows a light switch's white thumb would vanish on white paper.
    components:
      mode === "light" ? { MuiSwitch: { styleOverrides: { thumb: { border: "1px solid rgba(0, 0, 0, 0.26)", boxSizing: "border-box" } } } } : {},
    typography: {
      fontFamily: setting.font_family ? `${setting.font_family}, ${d.font_family}` : d.font_family,
    },
  });
}

export function buildTheme(mode: ThemeMode, setting: ThemeSetting | null | undefined): Theme {
  try {
    return buildFrom(mode, setting ?? {});
  } catch (error) {
    console.error("[theme] Failed to build the theme, using defaults:", error);
    return buildFrom(mode, {});
  }
}

const UNSCOPABLE = /@(charset|import|namespace|font-face|keyframes|counter-style|page|property|font-feature-values|color-profile)\b/i;
export const EDITOR_TEXT_LAYERS = ".monaco-editor .view-lines, .monaco-editor .margin, .monaco-editor .inputarea";

// User CSS never styles the editor's text: it is scoped up to the editor's
// text layers unless it holds at-rules that cannot sit in a scope.
export function scopeInjection(css: string, scopedRulesSupported: boolean): string {
  if (css.trim() === "" || !scopedRulesSupported || UNSCOPABLE.test(css)) return css;
  return `@scope ([data-css-injection-root="true"]) to (${EDITOR_TEXT_LAYERS}) {\n${css}\n}`;
}

export function shellStyle(mode: ThemeMode, theme: Theme, setting: ThemeSetting, scopedRulesSupported: boolean): string {
  const dark = mode === "dark";
  const rules = [
    scopeInjection(setting.css_injection ?? "", scopedRulesSupported),
    `::-webkit-scrollbar { width: 8px; height: 8px; background: var(--scrollbar-bg); }`,
    `::-webkit-scrollbar-thumb { border-radius: 4px; background: var(--scrollbar-thumb); }`,
    `::-webkit-scrollbar-thumb:hover { background: ${dark ? "#666666" : "#a1a1a1"}; }`,
    `body { font-family: ${theme.typography.fontFamily}; background-color: var(--background-color); }`,
    `.MuiPaper-root { border-color: var(--window-border-color); }`,
    `.MuiDialog-paper { background-color: ${dark ? "#2E303D" : "#ffffff"}; }`,
    `* { outline: none !important; box-shadow: none !important; }`,
  ];
  return rules.filter((r) => r !== "").join("\n");
}

export function applyDocumentTheme(mode: ThemeMode, theme: Theme, setting: ThemeSetting): void {
  const dark = mode === "dark";
  const root = document.documentElement;
  const primary = theme.palette.primary.main;
  const vars: Record<string, string> = {
    "--divider-color": dark ? "rgba(255, 255, 255, 0.06)" : "rgba(0, 0, 0, 0.06)",
    "--background-color": dark ? DEFAULT_PALETTES.dark.background_color : "#ECECEC",
    "--selection-color": dark ? "#3E3E3E" : "#f5f5f5",
    "--scroller-color": dark ? "#555555" : "#90939980",
    "--primary-main": primary,
    "--background-color-alpha": `color-mix(in srgb, ${primary} 10%, transparent)`,
    "--window-border-color": dark ? "#1E1E1E" : "#cccccc",
    "--scrollbar-bg": dark ? "#2E303D" : "#f1f1f1",
    "--scrollbar-thumb": dark ? "#555555" : "#c1c1c1",
    "--user-background-image": "none",
    "--background-blend-mode": "normal",
    "--background-opacity": "1",
  };
  for (const [name, value] of Object.entries(vars)) root.style.setProperty(name, value);
  root.setAttribute("data-css-injection-root", "true");
  root.setAttribute("data-theme", mode);
  let style = document.getElementById("kestrin-theme") as HTMLStyleElement | null;
  if (!style) {
    style = document.createElement("style");
    style.id = "kestrin-theme";
    document.head.appendChild(style);
  }
  style.textContent = shellStyle(mode, theme, setting, "CSSScopeRule" in window);
  const gradient = document.getElementById("Gradient2");
  if (gradient) {
    gradient.innerHTML = "";
    for (const [offset, color] of [["0%", primary], ["80%", theme.palette.primary.dark], ["100%", theme.palette.primary.dark]]) {
      const stop = document.createElementNS("http://www.w3.org/2000/svg", "stop");
      stop.setAttribute("offset", offset);
      stop.setAttribute("stop-color", color);
      gradient.appendChild(stop);
    }
  }
}
