// Reading the client's proxy view: member resolution, the groups each mode
// shows, the header filter and sort, and the per-profile header state.
import type { ProxyGroupView, ProxyMemberRef, ProxyNodeView, ProxyViewV1 } from "../../bindings/commands";
import { compareDelays, DELAY_ERROR_ABOVE, type MeasuredNode } from "../../services/delay";
import { buildMatcher, type SearchOptions } from "../../services/search";

export type ResolvedMember =
  | { kind: "group"; name: string; group: ProxyGroupView; occurrence: number }
  | { kind: "node"; name: string; node: ProxyNodeView; occurrence: number }
  | { kind: "unresolved"; name: string; occurrence: number };

export const SELECTABLE_TYPES = ["Selector", "URLTest", "Fallback"];
export const NEVER_TESTED = ["DIRECT", "REJECT", "REJECT-DROP", "PASS", "COMPATIBLE"];

export function findGroup(view: ProxyViewV1, name: string): ProxyGroupView {
  if (view.global && view.global.name === name) return view.global;
  const group = view.groups.find((g) => g.name === name);
  if (!group) throw new Error(`Proxy view group not found: ${name}`);
  return group;
}

function findRecord(view: ProxyViewV1, id: string): ProxyNodeView {
  const record = view.records[id];
  if (!record) throw new Error(`Proxy view record not found: ${id}`);
  return record;
}

function identity(ref: ProxyMemberRef, view: ProxyViewV1): string {
  if (ref.kind !== "node") return `${ref.kind}\u0000${ref.name}`;
  const source = view.records[ref.recordId]?.source;
  const from = source ? (source.kind === "provider" ? `provider\u0000${source.providerName}\u0000${source.proxyName}` : `core\u0000${source.proxyName}`) : "";
  return `node\u0000${ref.name}\u0000${from}`;
}

export function resolveMembers(view: ProxyViewV1, group: ProxyGroupView): ResolvedMember[] {
  const seen = new Map<string, number>();
  return group.members.map((ref) => {
    const id = identity(ref, view);
    const occurrence = seen.get(id) ?? 0;
    seen.set(id, occurrence + 1);
    if (ref.kind === "unresolved") return { kind: "unresolved", name: ref.name, occurrence };
    if (ref.kind === "group") return { kind: "group", name: ref.name, group: findGroup(view, ref.name), occurrence };
    return { kind: "node", name: ref.name, node: findRecord(view, ref.recordId), occurrence };
  });
}

// The name under which a member's delay is kept: a repeated member keeps its own.
export function delayName(member: { name: string; occurrence: number }): string {
  return member.occurrence === 0 ? member.name : `${member.name}#${member.occurrence}`;
}

export function currentMember(view: ProxyViewV1, group: ProxyGroupView): ResolvedMember | undefined {
  return resolveMembers(view, group).find((m) => m.kind !== "unresolved" && m.name === group.now);
}

export function measuredNode(member: ResolvedMember): MeasuredNode | undefined {
  if (member.kind === "unresolved" || NEVER_TESTED.includes(member.name)) return undefined;
  if (member.kind === "node" && member.node.source.kind === "provider")
    return { name: delayName(member), provider: member.node.source.providerName, proxyName: member.node.source.proxyName };
  return { name: delayName(member), proxyName: member.name };
}

export type ProxyMode = "rule" | "global" | "direct";

// Groups drawn per mode; direct mode draws none (the page says "Direct Mode").
export function shownGroups(view: ProxyViewV1, mode: ProxyMode): ProxyGroupView[] {
  if (mode === "direct") return [];
  if (mode === "global") {
    if (!view.global) return [];
    const out = [view.global];
    const now = currentMember(view, view.global);
    if (now?.kind === "group") out.push(now.group);
    return out;
  }
  const groups = view.groups.length > 0 ? view.groups : view.global ? [view.global] : [];
  return groups.filter((g) => !g.hidden);
}

export function columnCount(setting: number | null | undefined, width: number): number {
  if (typeof setting === "number" && Number.isInteger(setting) && setting >= 1 && setting <= 5) return setting;
  if (width > 1920) return 5;
  if (width > 1450) return 4;
  if (width > 1024) return 3;
  if (width >= 600) return 2;
  return 1;
}

export type FilterOptions = SearchOptions;
export type Filterable = { name: string; type: string; delay: number };

const DELAY_FILTER = /^delay([=<>])(.+)$/i;
const TYPE_FILTER = /^type=(.*)$/i;

function filterValue(text: string): number | undefined {
  const lowered = text.trim().toLowerCase();
  if (lowered === "timeout") return 3000;
  if (lowered === "error") return DELAY_ERROR_ABOVE;
  const value = Number(lowered);
  return lowered !== "" && Number.isFinite(value) ? value : undefined;
}

export function filterNodes<T extends Filterable>(nodes: readonly T[], expression: string, options: FilterOptions): T[] {
  const text = expression.trim();
  const delay = DELAY_FILTER.exec(text);
  const value = delay ? filterValue(delay[2]) : undefined;
  if (delay && value !== undefined) {
    const op = delay[1];
    const word = delay[2].trim().toLowerCase();
    return nodes.filter((n) => {
      if (n.delay < 0) return false;
      if (op === "<") return n.delay <= value;
      if (op === ">") return n.delay >= value;
      if (word === "error") return n.delay >= DELAY_ERROR_ABOVE;
      if (word === "timeout") return n.delay >= 3000 && n.delay < DELAY_ERROR_ABOVE;
      return n.delay === value;
    });
  }
  const type = TYPE_FILTER.exec(text);
  if (type) {
    const wanted = type[1].toLowerCase();
    return nodes.filter((n) => n.type.toLowerCase().includes(wanted));
  }
  const matcher = buildMatcher(text, options);
  if (!matcher.isValid) return [];
  return nodes.filter((n) => matcher.matches(n.name));
}

export type SortType = 0 | 1 | 2;

export function sortNodes<T extends Filterable>(nodes: readonly T[], sort: SortType, timeout?: number): T[] {
  if (sort === 1) return [...nodes].sort((a, b) => compareDelays(a.delay, b.delay, timeout));
  if (sort === 2) return [...nodes].sort((a, b) => a.name.localeCompare(b.name));
  return [...nodes];
}

export type HeadState = {
  open: boolean;
  showType: boolean;
  sortType: SortType;
  filterText: string;
  filterMatchCase: boolean;
  filterMatchWholeWord: boolean;
  filterUseRegularExpression: boolean;
  textState: "filter" | "url" | null;
  testUrl: string;
};

export const DEFAULT_HEAD_STATE: HeadState = {
  open: false,
  showType: true,
  sortType: 0,
  filterText: "",
  filterMatchCase: false,
  filterMatchWholeWord: false,
  filterUseRegularExpression: false,
  textState: null,
  testUrl: "",
};

export const HEAD_STATE_KEY = "proxy-head-state";

type StoredHeads = Record<string, Record<string, Partial<HeadState>>>;

function readAll(storage: Storage): StoredHeads {
  try {
    const value = JSON.parse(storage.getItem(HEAD_STATE_KEY) ?? "{}");
    return value && typeof value === "object" ? value : {};
  } catch {
    return {};
  }
}

export function loadHeadStates(storage: Storage, profile: string): Record<string, Partial<HeadState>> {
  return readAll(storage)[profile] ?? {};
}

export function saveHeadStates(storage: Storage, profile: string, heads: Record<string, Partial<HeadState>>): void {
  const all = readAll(storage);
  all[profile] = heads;
  storage.setItem(HEAD_STATE_KEY, JSON.stringify(all));
}

export function headState(heads: Record<string, Partial<HeadState>>, group: string): HeadState {
  return { ...DEFAULT_HEAD_STATE, ...(heads[group] ?? {}) };
}

// The test address of a group, in the order the header, the view and the settings give it.
export function groupTestUrl(head: HeadState, group: ProxyGroupView, fallback: string | null | undefined): string | undefined {
  if (head.testUrl.trim() !== "") return head.testUrl.trim();
  if (group.testUrl) return group.testUrl;
  if (fallback) return fallback;
  return undefined;
}

// The runtime configuration's proxies, by name in its order, mapped through the view's standalone records.
export function standaloneNodes(view: ProxyViewV1, runtimeProxies: readonly string[] | undefined): ProxyNodeView[] {
  if (!view.global || !runtimeProxies) return [];
  const byName = new Map<string, ProxyNodeView>();
  for (const id of view.standalone) {
    const record = view.records[id];
    if (record && record.source.kind === "core") byName.set(record.source.proxyName, record);
  }
  const out: ProxyNodeView[] = [];
  for (const name of runtimeProxies) {
    const record = byName.get(name);
    if (record) out.push(record);
  }
  return out;
}

export function chainConnected(chain: readonly string[], storedExit: string | null, groupNow: string | undefined): boolean {
  const last = chain[chain.length - 1];
  if (last === undefined) return false;
  return storedExit === last || (chain.length >= 2 && groupNow === last);
}

// Percent of a provider's subscription used, with the bar's one extra point.
export function providerUsage(info: { upload: number; download: number; total: number }): number {
  if (info.total <= 0) return 0;
  return Math.min(Math.round(((info.upload + info.download) * 100) / info.total) + 1, 100);
}

export function policyColor(policy: string): "error" | "text" | "primary" | "secondary" | "info" | "warning" | "success" {
  if (policy === "REJECT" || policy === "REJECT-DROP") return "error";
  if (policy === "DIRECT") return "text";
  const palette = ["primary", "secondary", "info", "warning", "success"] as const;
  let sum = 0;
  for (let i = 0; i < policy.length; i++) sum += policy.charCodeAt(i);
  return palette[sum % 5];
}

const graphemes = new Intl.Segmenter(undefined, { granularity: "grapheme" });

// The navigator's mark of a group: its first character as a reader sees
// it, so a flag of two code points stays one flag.
export function firstCharacter(name: string): string {
  for (const { segment } of graphemes.segment(name)) return segment;
  return "";
}
