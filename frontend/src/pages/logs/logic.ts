// The logs page's settings, type filter and highlighting.
import type { LogEntry } from "../../services/core-streams";
import type { SearchOptions } from "../../services/search";

export type LogSettings = { enable: boolean; logLevel: string; logFilter: string; logOrder: "asc" | "desc" };
export const LOG_SETTINGS_KEY = "clash-log";
const DEFAULTS: LogSettings = { enable: true, logLevel: "INFO", logFilter: "all", logOrder: "asc" };

export function readLogSettings(): LogSettings {
  try {
    const value = JSON.parse(localStorage.getItem(LOG_SETTINGS_KEY) ?? "{}") as Partial<LogSettings>;
    return { ...DEFAULTS, ...(value && typeof value === "object" ? value : {}) };
  } catch {
    return { ...DEFAULTS };
  }
}

export function writeLogSettings(patch: Partial<LogSettings>): LogSettings {
  const next = { ...readLogSettings(), ...patch };
  localStorage.setItem(LOG_SETTINGS_KEY, JSON.stringify(next));
  return next;
}

export const TYPE_FILTERS: readonly { value: string; label: string }[] = [
  { value: "all", label: "ALL" },
  { value: "debug", label: "DEBUG" },
  { value: "info", label: "INFO" },
  { value: "warn", label: "WARN" },
  { value: "err", label: "ERROR" },
];

export const passesType = (entry: LogEntry, filter: string) => filter === "all" || entry.type.toLowerCase().includes(filter);

export const searchText = (entry: LogEntry) => `${entry.time} ${entry.type} ${entry.payload}`.toLowerCase();

export function typeColor(type: string): string | undefined {
  const t = type.toLowerCase();
  if (t === "error" || t === "err") return "error.main";
  if (t === "warning" || t === "warn") return "warning.main";
  if (t === "info" || t === "inf") return "info.main";
  return undefined;
}

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// The payload cut into plain and matching pieces; a pattern that does not compile marks nothing.
export function highlight(text: string, query: string, options: SearchOptions): { text: string; hit: boolean }[] {
  if (query === "") return [{ text, hit: false }];
  let source = options.useRegularExpression ? query : escape(query);
  if (options.matchWholeWord && !options.useRegularExpression) source = `\\b${source}\\b`;
  let pattern: RegExp;
  try {
    pattern = new RegExp(source, options.matchCase ? "g" : "gi");
  } catch {
    return [{ text, hit: false }];
  }
  const out: { text: string; hit: boolean }[] = [];
  let at = 0;
  for (const m of text.matchAll(pattern)) {
    if (m[0] === "") continue;
    if (m.index > at) out.push({ text: text.slice(at, m.index), hit: false });
    out.push({ text: m[0], hit: true });
    at = m.index + m[0].length;
  }
  if (at < text.length) out.push({ text: text.slice(at), hit: false });
  return out;
}
