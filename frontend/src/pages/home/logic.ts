// Rules of the home page's cards that do not need the page to run.
import type { IKestrin, IKestrinTestItem, ProxyGroupView, ProxyViewV1 } from "../../bindings/commands";
import type { RuleCounts } from "../../providers/rules-read";
import { SELECTABLE_TYPES } from "../proxies/view";

export const CARD_KEYS = ["profile", "proxy", "network", "mode", "traffic", "test", "ip", "clashinfo", "systeminfo", "info"] as const;
export type CardKey = (typeof CARD_KEYS)[number];

export const CARD_DEFAULTS: Record<CardKey, boolean> = {
  profile: true,
  proxy: true,
  network: true,
  mode: true,
  traffic: true,
  test: true,
  ip: true,
  clashinfo: true,
  systeminfo: true,
  info: false,
};

export function cardVisibility(stored: unknown): Record<CardKey, boolean> {
  const out = { ...CARD_DEFAULTS };
  if (stored && typeof stored === "object" && !Array.isArray(stored)) {
    for (const key of CARD_KEYS) {
      const value = (stored as Record<string, unknown>)[key];
      if (typeof value === "boolean") out[key] = value;
    }
  }
  return out;
}

export function shownCards(stored: unknown): CardKey[] {
  const visible = cardVisibility(stored);
  return CARD_KEYS.filter((key) => key !== "info" && visible[key]);
}

export function cardDialogKey(visible: Record<CardKey, boolean>): string {
  return [...CARD_KEYS].sort().map((k) => `${k}:${visible[k] ? 1 : 0}`).join(",");
}

// The home texts of a current node's delay, by value in milliseconds.
export function delayWord(delay: number | undefined): string {
  if (delay === undefined) return "home.components.currentProxy.status.notInitialized";
  if (delay === -2) return "home.components.currentProxy.status.testing";
  if (delay < 0) return "home.components.currentProxy.status.notTested";
  if (delay > 100000) return "home.components.currentProxy.status.error";
  if (delay === 0 || delay >= 10000) return "home.components.currentProxy.status.timeout";
  if (delay >= 500) return "home.components.currentProxy.status.high";
  if (delay >= 300) return "home.components.currentProxy.status.moderate";
  if (delay >= 200) return "home.components.currentProxy.status.good";
  return "home.components.currentProxy.status.excellent";
}

const port = (value: unknown): number | undefined =>
  typeof value === "number" && Number.isInteger(value) && value >= 1 && value <= 65535 ? value : undefined;

export function mixedPort(
  core: { mixedPort?: unknown } | undefined,
  runtime: Record<string, unknown> | null | undefined,
  settings: Partial<IKestrin> | null | undefined,
  info: { mixed_port?: unknown } | undefined,
): number {
  return port(core?.mixedPort) ?? port(runtime?.["mixed-port"]) ?? port(settings?.kestrin_mixed_port) ?? port(info?.mixed_port) ?? 7897;
}

export type SysProxyState = { enable: boolean; server: string };
export type AutoProxyState = { enable: boolean; url: string };

export function systemProxyOn(
  settings: Partial<IKestrin> | null | undefined,
  mixed: number,
  sysproxy: SysProxyState | undefined,
  auto: AutoProxyState | undefined,
  pacPort: number | undefined,
): boolean {
  const host = settings?.proxy_host || "127.0.0.1";
  if (settings?.proxy_auto_config) return !!auto?.enable && auto.url === `http://${host}:${pacPort}/commands/pac`;
  return !!sysproxy?.enable && sysproxy.server === `${host}:${mixed}`;
}

export const MODES = ["rule", "global", "direct"] as const;
export type Mode = (typeof MODES)[number];

export function currentMode(core: unknown, saved: unknown, runtime: unknown): Mode | undefined {
  for (const value of [core, saved, runtime]) {
    const lowered = typeof value === "string" ? value.toLowerCase() : "";
    if ((MODES as readonly string[]).includes(lowered)) return lowered as Mode;
  }
  return undefined;
}

export type Candidate = { group: ProxyGroupView; rules: number; isDefault: boolean };


// Rule-mode groups of the current node card with their rule counts.
export function groupCandidates(view: ProxyViewV1, rules: RuleCounts): Candidate[] {
  const selectable = (g: ProxyGroupView) => SELECTABLE_TYPES.includes(g.type) && !g.hidden;
  const all = [...view.groups, ...(view.global ? [view.global] : [])].filter(selectable);
  const count = (name: string) => rules.byTarget.get(name) ?? 0;
  const targeted = all.filter((g) => count(g.name) > 0);
  if (targeted.length === 0) return view.groups.filter(selectable).map((group) => ({ group, rules: 0, isDefault: false }));
  return targeted.map((group) => ({ group, rules: count(group.name), isDefault: group.name === rules.matchTarget }));
}

export function chooseGroup(candidates: readonly Candidate[], chosen: string | undefined, stored: string | undefined): Candidate | undefined {
  const byName = (name: string | undefined) => (name ? candidates.find((c) => c.group.name === name) : undefined);
  const most = candidates.reduce<Candidate | undefined>((best, c) => (!best || c.rules > best.rules ? c : best), undefined);
  return byName(chosen) ?? byName(stored) ?? candidates.find((c) => c.isDefault) ?? most;
}

// The group whose chain of current members the current node card reads: the
// shown group once an answer told the candidates, before that the likeliest
// one; none in direct mode, which shows the DIRECT node alone.
export function requestedGroup(
  mode: string,
  shown: string | undefined,
  guess: { chosen: string | undefined; stored: string | undefined; matchTarget: string | undefined },
): string | undefined {
  if (mode === "direct") return undefined;
  if (shown) return shown;
  if (mode === "global") return "GLOBAL";
  return guess.chosen ?? guess.stored ?? guess.matchTarget;
}

export function usedPercent(used: number, total: number): number {
  if (total <= 0) return 0;
  return Math.min(Math.round((used / total) * 100), 100);
}

export function profileSource(url: string | undefined): string {
  if (!url) return "local";
  try {
    const parsed = new URL(url);
    return parsed.protocol === "http:" || parsed.protocol === "https:" ? parsed.host : "local";
  } catch {
    return "local";
  }
}

const ALPHABET = "useandom-26T198340PX75pxJACKVERYMINDBUSHWOLF_GQZbfghjklqvwyzrict";

export function randomUid(random: () => number = Math.random): string {
  let out = "";
  for (let i = 0; i < 21; i++) out += ALPHABET[Math.floor(random() * 64) & 63];
  return out;
}

const tile = (colour: string, glyph: string) =>
  `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect width="24" height="24" rx="6" fill="${colour}"/>${glyph}</svg>`;

// Marks drawn for the project: a white glyph on a tile of the service's colour.
const LOGOS = {
  fruit: tile(
    "#7c7c80",
    '<path d="M12 8.6c-1.5-1.1-4.3-1.2-5.6.8-1.5 2.3-.8 6.3 1.2 8.9 1.1 1.4 2.2 2.1 3.1 1.8.5-.2.9-.3 1.3-.3s.8.1 1.3.3c.9.3 2-.4 3.1-1.8 2-2.6 2.7-6.6 1.2-8.9-1.3-2-4.1-1.9-5.6-.8z" fill="#fff"/>' +
      '<path d="M12 8.4c0-1.5.4-2.8 1.4-3.8" stroke="#fff" stroke-width="1.3" fill="none" stroke-linecap="round"/>' +
      '<path d="M13.3 6.1c1.1-1.5 2.9-1.8 4.1-1.3-.6 1.5-2.2 2.4-4.1 1.3z" fill="#fff"/>',
  ),
  branch: tile(
    "#3d4450",
    '<g fill="none" stroke="#fff" stroke-width="1.8" stroke-linecap="round"><circle cx="8" cy="6" r="2"/><circle cx="8" cy="18" r="2"/>' +
      '<circle cx="16" cy="8" r="2"/><path d="M8 8v8M16 10c0 3.6-8 2.6-8 6"/></g>',
  ),
  search: tile(
    "#4285f4",
    '<circle cx="10.5" cy="10.5" r="4.8" stroke="#fff" stroke-width="2.2" fill="none"/><path d="M14.2 14.2 18.5 18.5" stroke="#fff" stroke-width="2.6" stroke-linecap="round"/>',
  ),
  play: tile(
    "#e62117",
    '<circle cx="12" cy="12" r="7" stroke="#fff" stroke-width="1.8" fill="none"/><path d="M10.3 8.9v6.2l5-3.1z" fill="#fff"/>',
  ),
};

export function defaultTestList(random: () => number = Math.random): IKestrinTestItem[] {
  const items: [string, string, string][] = [
    ["Apple", "https://www.apple.com", LOGOS.fruit],
    ["GitHub", "https://github.com", LOGOS.branch],
    ["Google", "https://www.google.com", LOGOS.search],
    ["YouTube", "https://www.youtube.com", LOGOS.play],
  ];
  return items.map(([name, url, icon]) => ({ uid: randomUid(random), name, url, icon }));
}

export type TestDraft = { uid: string | null; name: string; icon: string; url: string };

// What keeps a website test from being saved, as a text key.
export function testItemProblem(draft: TestDraft, editing: boolean): string | undefined {
  if (!draft.name.trim()) return "home.components.test.errors.nameRequired";
  if (!draft.url.trim()) return "home.components.test.errors.urlRequired";
  if (editing && !draft.uid) return "home.components.test.errors.uidMissing";
  return undefined;
}

// The list with a new item appended, or with the edited item in its place.
export function withTestItem(list: readonly IKestrinTestItem[], draft: TestDraft, editing: boolean, random: () => number = Math.random): IKestrinTestItem[] {
  const item: IKestrinTestItem = { uid: editing ? draft.uid : randomUid(random), name: draft.name.trim(), icon: draft.icon.trim(), url: draft.url.trim() };
  return editing ? list.map((i) => (i.uid === item.uid ? item : i)) : [...list, item];
}

export function ipProxyHost(core: { allowLan?: boolean; bindAddress?: string } | undefined): string {
  const bind = (core?.bindAddress ?? "").trim();
  if (!core?.allowLan || ["", "*", "0.0.0.0", "localhost"].includes(bind)) return "127.0.0.1";
  if (/^[0:]+$/.test(bind) || bind === "::") return "[::1]";
  return bind.includes(":") ? `[${bind}]` : bind;
}

export function uptimeText(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return `${h}:${String(m).padStart(2, "0")}:${String(s).padStart(2, "0")}`;
}

// Coalesces a switch's writes: one runs at a time, only the latest request is written next.
export class LatestWriter<T> {
  private running = false;
  private queued: { value: T } | undefined;

  constructor(private readonly write: (value: T) => Promise<void>, private readonly onError: (error: unknown) => void) {}

  request(value: T): Promise<void> {
    this.queued = { value };
    return this.drain();
  }

  private async drain(): Promise<void> {
    if (this.running) return;
    this.running = true;
    try {
      while (this.queued) {
        const { value } = this.queued;
        this.queued = undefined;
        try {
          await this.write(value);
        } catch (error) {
          this.onError(error);
        }
      }
    } finally {
      this.running = false;
    }
  }
}
