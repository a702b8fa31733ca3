// The connections page apart from its drawing: columns, sorting and the
// quick rule's kinds, checks and rewrite of a profile's rules item.
import { getDomain } from "tldts";
import isIP from "validator/es/lib/isIP";
import { parseAllDocuments, Document } from "yaml";

import type { Connection } from "../../services/core-streams";
import { parseTraffic } from "../../services/format";

export type ColumnField =
  | "host" | "download" | "upload" | "dlSpeed" | "ulSpeed" | "chains" | "rule" | "process" | "time" | "source" | "destination" | "type";

export type Column = { field: ColumnField; label: string; width: number; minWidth: number; numeric: boolean };

const col = (field: ColumnField, label: string, width: number, minWidth: number, numeric = false): Column => ({
  field, label: `connections.columns.${label}`, width, minWidth, numeric,
});

export const COLUMNS: readonly Column[] = [
  col("host", "host", 180, 140),
  col("download", "downloaded", 96, 60, true),
  col("upload", "uploaded", 96, 60, true),
  col("dlSpeed", "dlSpeed", 96, 60, true),
  col("ulSpeed", "ulSpeed", 96, 60, true),
  col("chains", "chains", 280, 160),
  col("rule", "rule", 220, 160),
  col("process", "process", 180, 140),
  col("time", "time", 100, 80, true),
  col("source", "source", 160, 120),
  col("destination", "destination", 160, 120),
  col("type", "type", 120, 80),
];

const size = (bytes: number, suffix = "") => {
  const [n, unit] = parseTraffic(bytes);
  return `${n} ${unit}${suffix}`;
};

export const hostText = (c: Connection) =>
  `${c.metadata.host || c.metadata.destinationIP || c.metadata.remoteDestination}:${c.metadata.destinationPort}`;
export const destinationText = (c: Connection) =>
  `${c.metadata.destinationIP || c.metadata.remoteDestination}:${c.metadata.destinationPort}`;
export const chainsText = (c: Connection) => [...c.chains].reverse().join(" / ");
export const ruleText = (c: Connection) => (c.rulePayload ? `${c.rule}(${c.rulePayload})` : c.rule);
export const processText = (c: Connection) => c.metadata.process || c.metadata.processPath;

// A cell's text; time cells are drawn by the page, which refreshes them.
export function cellText(field: ColumnField, c: Connection): string {
  switch (field) {
    case "host": return hostText(c);
    case "download": return size(c.download);
    case "upload": return size(c.upload);
    case "dlSpeed": return size(c.curDownload, "/s");
    case "ulSpeed": return size(c.curUpload, "/s");
    case "chains": return chainsText(c);
    case "rule": return ruleText(c);
    case "process": return processText(c);
    case "time": return c.start;
    case "source": return `${c.metadata.sourceIP}:${c.metadata.sourcePort}`;
    case "destination": return destinationText(c);
    case "type": return `${c.metadata.type}(${c.metadata.network})`;
  }
}

function sortValue(field: ColumnField, c: Connection): number | string {
  switch (field) {
    case "download": return c.download;
    case "upload": return c.upload;
    case "dlSpeed": return c.curDownload;
    case "ulSpeed": return c.curUpload;
    case "time": return Date.parse(c.start) || 0;
    default: return cellText(field, c);
  }
}

export type SortState = { field: ColumnField; direction: "asc" | "desc" } | null;

// Header clicks go ascending, descending, then back to the stream's order.
export function nextSort(state: SortState, field: ColumnField): SortState {
  if (!state || state.field !== field) return { field, direction: "asc" };
  return state.direction === "asc" ? { field, direction: "desc" } : null;
}

export function sortConnections(list: readonly Connection[], state: SortState): readonly Connection[] {
  if (!state) return list;
  const sign = state.direction === "asc" ? 1 : -1;
  const keyed = list.map((c) => [sortValue(state.field, c), c] as const);
  keyed.sort(([a], [b]) => sign * (typeof a === "number" && typeof b === "number" ? a - b : String(a).localeCompare(String(b))));
  return keyed.map(([, c]) => c);
}

export type ListOrder = "default" | "upload" | "download";

export function orderList(list: readonly Connection[], order: ListOrder): Connection[] {
  const out = [...list];
  if (order === "default") out.sort((a, b) => (Date.parse(b.start) || 0) - (Date.parse(a.start) || 0));
  else if (order === "upload") out.sort((a, b) => b.curUpload - a.curUpload);
  else out.sort((a, b) => b.curDownload - a.curDownload);
  return out;
}

export const matchesSearch = (c: Connection, matches: (text: string) => boolean) =>
  matches(c.metadata.host) || matches(c.metadata.destinationIP) || matches(c.metadata.process);

// Column order, visibility and widths as stored; unknown fields dropped, missing ones appended.
export function columnOrder(stored: unknown): ColumnField[] {
  const known = COLUMNS.map((c) => c.field);
  const kept = Array.isArray(stored) ? stored.filter((f, i): f is ColumnField => known.includes(f) && stored.indexOf(f) === i) : [];
  return [...kept, ...known.filter((f) => !kept.includes(f))];
}

export function canHide(field: ColumnField, hidden: Partial<Record<ColumnField, boolean>>): boolean {
  return COLUMNS.some((c) => c.field !== field && hidden[c.field] !== false);
}

// Quick rules.
export type RuleKind = "domain" | "process" | "source" | "destination";
export type Candidate = { kind: RuleKind; type: string; value: string };

const ipPrefix = (ip: string) => `${ip}/${isIP(ip, 6) ? 128 : 32}`;
const ipType = (ip: string) => (isIP(ip, 6) ? "IP-CIDR6" : "IP-CIDR");

export function candidates(c: Connection): Partial<Record<RuleKind, Candidate>> {
  const m = c.metadata;
  const out: Partial<Record<RuleKind, Candidate>> = {};
  if (m.host && !isIP(m.host)) out.domain = { kind: "domain", type: "DOMAIN", value: m.host };
  if (m.processPath) out.process = { kind: "process", type: "PROCESS-PATH", value: m.processPath };
  else if (m.process) out.process = { kind: "process", type: "PROCESS-NAME", value: m.process };
  if (m.sourceIP && isIP(m.sourceIP)) out.source = { kind: "source", type: "SRC-IP-CIDR", value: ipPrefix(m.sourceIP) };
  const destination = [m.destinationIP, m.remoteDestination].find((a) => a && isIP(a));
  if (destination) out.destination = { kind: "destination", type: ipType(destination), value: ipPrefix(destination) };
  return out;
}

export type DomainScope = "exact" | "suffix" | "root";

export function rootDomain(host: string): string | undefined {
  const root = getDomain(host, { allowPrivateDomains: true }) ?? undefined;
  return root && root !== host ? root : undefined;
}

// A suffix value is the host itself or a parent of it with at least two labels.
export function validSuffix(value: string, host: string): boolean {
  const v = value.trim().toLowerCase().replace(/\.$/, "");
  const h = host.toLowerCase().replace(/\.$/, "");
  if (v.split(".").length < 2 || v.split(".").some((l) => l === "")) return false;
  return h === v || h.endsWith(`.${v}`);
}

export function validCidr(value: string): boolean {
  const slash = value.lastIndexOf("/");
  if (slash < 0 || value.includes("%")) return false;
  const address = value.slice(0, slash);
  const prefix = value.slice(slash + 1);
  if (!/^(0|[1-9]\d{0,2})$/.test(prefix)) return false;
  const bits = Number(prefix);
  if (isIP(address, 4)) return bits <= 32;
  if (isIP(address, 6)) return bits <= 128;
  return false;
}

export const cidrType = (kind: RuleKind, value: string): string => {
  if (kind === "source") return "SRC-IP-CIDR";
  return isIP(value.slice(0, value.lastIndexOf("/")), 6) ? "IP-CIDR6" : "IP-CIDR";
};

export const UNUSABLE = "connections.rule.errors.unusable";

export function usable(text: string): boolean {
  return !/[,\r\n]/.test(text);
}

export type RulesItem = { doc: Document; prepend: string[]; append: string[] };

export class RulesItemError extends Error {}

export function readRulesItem(text: string): RulesItem {
  const docs = parseAllDocuments(text);
  if (!Array.isArray(docs) || docs.length > 1) throw new RulesItemError("connections.rule.errors.singleDocument");
  const doc = docs[0] ?? new Document({});
  if (doc.errors.length > 0) throw new RulesItemError("connections.rule.errors.singleDocument");
  const value: unknown = doc.toJS() ?? {};
  if (typeof value !== "object" || value === null || Array.isArray(value)) throw new RulesItemError("connections.rule.errors.mapping");
  const record = value as Record<string, unknown>;
  for (const key of ["prepend", "append", "delete"]) {
    const list = record[key];
    if (list !== undefined && list !== null && !(Array.isArray(list) && list.every((r) => typeof r === "string")))
      throw new RulesItemError("connections.rule.errors.invalidList");
  }
  return { doc: doc.contents === null ? new Document({}) : (doc as unknown as Document), prepend: (record.prepend as string[] | null) ?? [], append: (record.append as string[] | null) ?? [] };
}

const NO_CASE = new Set(["DOMAIN", "DOMAIN-SUFFIX"]);

// The parts of a rule string matching the type and value, else undefined.
export function matchRule(rule: string, type: string, value: string): string[] | undefined {
  const parts = rule.split(",").map((p) => p.trim());
  const cidr = type === "IP-CIDR" || type === "IP-CIDR6";
  if (!(parts.length === 3 || (parts.length === 4 && cidr && parts[3] === "no-resolve"))) return undefined;
  if (parts[0].toUpperCase() !== type) return undefined;
  const same = NO_CASE.has(type) ? parts[1].toLowerCase() === value.toLowerCase() : parts[1] === value;
  return same ? parts : undefined;
}

export function existingPolicy(item: RulesItem, type: string, value: string): string | undefined {
  for (const rule of [...item.prepend, ...item.append]) {
    const parts = matchRule(rule, type, value);
    if (parts) return parts[2];
  }
  return undefined;
}

// The new rule takes the first match's place (keeping its no-resolve), later
// matches go, and without a match it leads prepend; scalars are written quoted.
export function writeRule(item: RulesItem, type: string, value: string, policy: string): string {
  let placed = false;
  const rewrite = (list: string[]) => {
    const out: string[] = [];
    for (const rule of list) {
      const parts = matchRule(rule, type, value);
      if (!parts) out.push(rule);
      else if (!placed) {
        placed = true;
        out.push([type, value, policy, ...(parts.length === 4 ? ["no-resolve"] : [])].join(","));
      }
    }
    return out;
  };
  const prepend = rewrite(item.prepend);
  const append = rewrite(item.append);
  if (!placed) prepend.unshift([type, value, policy].join(","));
  const doc = item.doc.clone();
  doc.set("prepend", doc.createNode(prepend));
  if (append.length > 0 || doc.has("append")) doc.set("append", doc.createNode(append));
  return doc.toString({ defaultStringType: "QUOTE_DOUBLE", defaultKeyType: "PLAIN" });
}
