// Rules of the settings page that do not need the page to run.
import validator from "validator";
import YAML from "yaml";

import type { IKestrin } from "../../bindings/commands";

export const DEFAULT_BYPASS_WINDOWS =
  "localhost;127.*;192.168.*;10.*;172.16.*;172.17.*;172.18.*;172.19.*;172.20.*;172.21.*;172.22.*;172.23.*;172.24.*;172.25.*;172.26.*;172.27.*;172.28.*;172.29.*;172.30.*;172.31.*;*.local;<local>";

export const PAC_TEMPLATE = `function FindProxyForURL(url, host) {
  return "PROXY %proxy_host%:%mixed-port%; SOCKS5 %proxy_host%:%mixed-port%; DIRECT;";
}
`;

// Labels of letters, digits, "-" or "*" with dots, then a last label of 2 to 64
// word characters (optionally ending in "*") or a lone "*", as in "192.168.*".
const HOST_PATTERN = /^(?:(?:[a-zA-Z0-9\-*]+\.)+(?:\w{2,64}\*?|\*)|\*)$/;
const SPECIAL_BYPASS = new Set(["localhost", "<local>", "localdomain"]);

function bypassItem(item: string): boolean {
  return SPECIAL_BYPASS.has(item) || validator.isIP(item, 4) || validator.isIP(item, 6) || HOST_PATTERN.test(item);
}

// Items separated by ";" with at most one space after each, a trailing separator allowed.
export function validBypass(text: string): boolean {
  if (text === "") return true;
  const body = text.endsWith(";") || text.endsWith("; ") ? text.replace(/; ?$/, "") : text;
  if (body === "") return false;
  return body.split(/;/).every((part, i) => {
    const item = i === 0 ? part : part.startsWith(" ") ? part.slice(1) : part;
    return item !== "" && !item.startsWith(" ") && bypassItem(item);
  });
}

export function validProxyHost(host: string): boolean {
  const bare = host.startsWith("[") && host.endsWith("]") ? host.slice(1, -1) : host;
  return validator.isIP(bare, 4) || validator.isIP(bare, 6) || validator.isFQDN(host, { require_tld: false, allow_underscores: true });
}

export function bracketHost(host: string): string {
  return validator.isIP(host, 6) ? `[${host}]` : host;
}

export type SysproxyForm = {
  enable_proxy_guard: boolean;
  enable_bypass_check: boolean;
  proxy_guard_duration: number;
  system_proxy_bypass: string;
  proxy_auto_config: boolean;
  use_default_bypass: boolean;
  pac_file_content: string;
  proxy_host: string;
};

export function sysproxyForm(settings: IKestrin | null | undefined): SysproxyForm {
  return {
    enable_proxy_guard: settings?.enable_proxy_guard ?? false,
    enable_bypass_check: settings?.enable_bypass_check ?? true,
    proxy_guard_duration: settings?.proxy_guard_duration ?? 10,
    system_proxy_bypass: settings?.system_proxy_bypass ?? "",
    proxy_auto_config: settings?.proxy_auto_config ?? false,
    use_default_bypass: settings?.use_default_bypass ?? true,
    pac_file_content: settings?.pac_file_content ?? PAC_TEMPLATE,
    proxy_host: settings?.proxy_host ?? "127.0.0.1",
  };
}

export type Refusal = { key: string; params?: Record<string, unknown> };

// The checks of the system-proxy dialog's Save, then the patch of changed keys.
// The PAC keeps "%mixed-port%": the local server fills in the port in effect.
export function sysproxyPatch(form: SysproxyForm, settings: IKestrin | null | undefined): { refusal: Refusal } | { patch: Partial<IKestrin> } {
  if (!(form.proxy_guard_duration >= 1)) return { refusal: { key: "settings.modals.sysproxy.messages.durationTooShort" } };
  if (form.enable_bypass_check && !form.proxy_auto_config && !form.use_default_bypass && !validBypass(form.system_proxy_bypass)) {
    return { refusal: { key: "settings.modals.sysproxy.messages.invalidBypass" } };
  }
  const host = form.proxy_host.trim() === "" ? "127.0.0.1" : form.proxy_host.trim();
  if (!validProxyHost(host)) return { refusal: { key: "settings.modals.sysproxy.messages.invalidProxyHost" } };
  const stored = sysproxyForm(settings);
  const patch: Partial<IKestrin> = {};
  const keys = ["enable_proxy_guard", "enable_bypass_check", "proxy_guard_duration", "system_proxy_bypass", "proxy_auto_config", "use_default_bypass"] as const;
  for (const key of keys) if (form[key] !== stored[key]) (patch as Record<string, unknown>)[key] = form[key];
  const wrapped = bracketHost(host);
  const pac = form.pac_file_content.replaceAll("%proxy_host%", wrapped);
  if (pac !== (settings?.pac_file_content ?? PAC_TEMPLATE)) patch.pac_file_content = pac;
  if (wrapped !== stored.proxy_host) patch.proxy_host = wrapped;
  return { patch };
}

// TUN dialog fields from the runtime "tun" block.
export type TunForm = {
  stack: string; device: string; autoRoute: boolean; strictRoute: boolean; autoDetectInterface: boolean;
  dnsHijack: string; mtu: number; dnsMode: string; routeExclude: string;
};

export const TUN_DEFAULTS: TunForm = {
  stack: "mips", device: "Mihomo", autoRoute: true, strictRoute: false, autoDetectInterface: true,
  dnsHijack: "any:53", mtu: 1500, dnsMode: "", routeExclude: "",
};

export function tunForm(tun: Record<string, unknown> | undefined): TunForm {
  const list = (v: unknown, fallback: string) => (Array.isArray(v) ? v.join(", ") : fallback);
  return {
    stack: typeof tun?.stack === "string" ? tun.stack.toLowerCase() : TUN_DEFAULTS.stack,
    device: typeof tun?.device === "string" ? tun.device : TUN_DEFAULTS.device,
    autoRoute: typeof tun?.["auto-route"] === "boolean" ? (tun["auto-route"] as boolean) : TUN_DEFAULTS.autoRoute,
    strictRoute: typeof tun?.["strict-route"] === "boolean" ? (tun["strict-route"] as boolean) : TUN_DEFAULTS.strictRoute,
    autoDetectInterface:
      typeof tun?.["auto-detect-interface"] === "boolean" ? (tun["auto-detect-interface"] as boolean) : TUN_DEFAULTS.autoDetectInterface,
    dnsHijack: list(tun?.["dns-hijack"], TUN_DEFAULTS.dnsHijack),
    mtu: typeof tun?.mtu === "number" ? tun.mtu : TUN_DEFAULTS.mtu,
    dnsMode: typeof tun?.["dns-mode"] === "string" ? (tun["dns-mode"] as string) : TUN_DEFAULTS.dnsMode,
    routeExclude: list(tun?.["route-exclude-address"], ""),
  };
}

export const splitCidrs = (text: string) => text.split(/[,;\n]/).map((s) => s.trim()).filter(Boolean);

export function validCidr(text: string): boolean {
  const [ip, bits, extra] = text.split("/");
  if (extra !== undefined || bits === undefined || !/^\d{1,3}$/.test(bits)) return false;
  const n = Number(bits);
  if (validator.isIP(ip, 4)) return n <= 32;
  return validator.isIP(ip, 6) && n <= 128;
}

export function tunBlock(form: TunForm): Record<string, unknown> {
  const hijack = form.dnsHijack.split(",").map((s) => s.trim());
  return {
    stack: form.stack,
    device: form.device.trim() === "" ? "Mihomo" : form.device,
    "auto-route": form.autoRoute,
    "route-exclude-address": splitCidrs(form.routeExclude),
    "auto-detect-interface": form.autoDetectInterface,
    "dns-hijack": hijack[0] === "" ? [] : hijack,
    "dns-mode": form.dnsMode,
    "strict-route": form.strictRoute,
    mtu: form.mtu,
  };
}

// Ports of the port dialog; hidden inbounds are checked and sent all the same.
export type PortForm = {
  mixed: string;
  socks: { enabled: boolean; port: string };
  http: { enabled: boolean; port: string };
  redir: { enabled: boolean; port: string };
  tproxy: { enabled: boolean; port: string };
};

export const portDigits = (text: string) => text.replace(/\D/g, "").slice(0, 5);
export const randomPort = (random: () => number = Math.random) => Math.floor(random() * 64511) + 1025;

export function checkPorts(form: PortForm): Refusal | undefined {
  const inbounds = [form.socks, form.http, form.redir, form.tproxy];
  const all = [form.mixed, ...inbounds.map((i) => i.port)].map(Number);
  if (all.some((p) => !Number.isInteger(p) || p < 1 || p > 65535) || [form.mixed, ...inbounds.map((i) => i.port)].some((p) => p === "")) {
    return { key: "settings.modals.clashPort.messages.outOfRange" };
  }
  const enabled = [Number(form.mixed), ...inbounds.filter((i) => i.enabled).map((i) => Number(i.port))];
  if (new Set(enabled).size !== enabled.length) return { key: "settings.modals.clashPort.messages.duplicate" };
  return undefined;
}

// The port keys a core-information write checks before it goes out.
export function checkInfoPorts(patch: Record<string, unknown>): Refusal | undefined {
  for (const key of ["port", "socks-port", "mixed-port", "redir-port", "tproxy-port"]) {
    const value = patch[key];
    if (typeof value !== "number" || value === 0) continue;
    if (value < 1000) return { key: "settings.modals.controller.messages.portTooLow" };
    if (value > 65535) return { key: "settings.modals.controller.messages.portTooHigh" };
  }
  return undefined;
}

export const ALWAYS_ORIGINS = import.meta.env?.DEV
  ? ["quenor://localhost", "http://quenor.localhost", "http://localhost:5173"]
  : ["quenor://localhost", "http://quenor.localhost"];

export function corsOrigins(entries: readonly string[]): string[] {
  return [...new Set([...entries.map((e) => e.trim()).filter(Boolean), ...ALWAYS_ORIGINS])];
}

export const DEFAULT_WEB_UI = [
  "https://metacubex.github.io/metacubexd/#/setup?http=true&hostname=%host&port=%port&secret=%secret",
  "https://yacd.metacubex.one/?hostname=%host&port=%port&secret=%secret",
  "https://board.zash.run.place/#/setup?http=true&hostname=%host&port=%port&secret=%secret",
];

export function webUiUrl(template: string, info: { server: string; secret: string | null } | undefined): { url: string } | { refusal: Refusal } {
  let url = template.replaceAll("%host", "127.0.0.1");
  if (url.includes("%port") || url.includes("%secret")) {
    if (!info) return { refusal: { key: "settings.modals.webUI.errors.noInfo" } };
    const colon = info.server.indexOf(":");
    if (colon < 0) return { refusal: { key: "settings.modals.webUI.errors.invalidServer", params: { server: info.server } } };
    const port = info.server.slice(colon + 1) || "9097";
    url = url.replaceAll("%port", port).replaceAll("%secret", encodeURIComponent(info.secret ?? ""));
  }
  return { url };
}

// The core may answer its level in either case; a stored "warn" shows as "warning".
export function logLevelShown(level: unknown): string {
  const lower = typeof level === "string" ? level.toLowerCase() : "";
  if (lower === "warn") return "warning";
  return ["debug", "info", "warning", "error", "silent"].includes(lower) ? lower : "info";
}

// DNS dialog: the document, its shape and the visual form's fields.
export const DNS_DEFAULTS: Record<string, unknown> = {
  enable: true,
  listen: ":53",
  "enhanced-mode": "fake-ip",
  "fake-ip-range": "198.18.0.1/16",
  "fake-ip-range6": "fdfe:dcba:9876::1/64",
  "fake-ip-filter-mode": "blacklist",
  "prefer-h3": false,
  "respect-rules": false,
  "use-hosts": false,
  "use-system-hosts": false,
  ipv6: true,
  "fake-ip-filter": ["*.lan", "*.local", "*.arpa", "time.*.com", "ntp.*.com", "+.market.xiaomi.com", "localhost.ptlogin2.qq.com", "*.msftncsi.com", "www.msftconnecttest.com"],
  "default-nameserver": ["system", "223.6.6.6", "8.8.8.8", "2400:3200::1", "2001:4860:4860::8888"],
  nameserver: ["8.8.8.8", "https://doh.pub/dns-query", "https://dns.alidns.com/dns-query"],
  fallback: [],
  "nameserver-policy": {},
  "proxy-server-nameserver": [],
  "direct-nameserver": [],
  "direct-nameserver-follow-policy": false,
  "fallback-filter": { geoip: true, "geoip-code": "CN", ipcidr: ["240.0.0.0/4", "0.0.0.0/32"], domain: ["+.google.com", "+.facebook.com", "+.youtube.com"] },
};

export type DnsDocument = { shape: "wrapped" | "bare"; dns: Record<string, unknown>; hosts: Record<string, unknown>; root: Record<string, unknown> };

const isMapping = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export function dnsDocument(root: unknown): DnsDocument {
  if (!isMapping(root)) return { shape: "wrapped", dns: { ...DNS_DEFAULTS }, hosts: {}, root: { dns: { ...DNS_DEFAULTS }, hosts: {} } };
  const bare = !("dns" in root) && Object.keys(root).some((k) => k !== "hosts");
  if (bare) return { shape: "bare", dns: root, hosts: isMapping(root.hosts) ? root.hosts : {}, root };
  return { shape: "wrapped", dns: isMapping(root.dns) ? root.dns : {}, hosts: isMapping(root.hosts) ? root.hosts : {}, root };
}

export function parseDnsText(text: string | null): DnsDocument {
  if (!text) return dnsDocument(null);
  try {
    return dnsDocument(YAML.parse(text));
  } catch {
    return dnsDocument(null);
  }
}

export const DNS_LISTS = ["fake-ip-filter", "default-nameserver", "nameserver", "fallback", "proxy-server-nameserver", "direct-nameserver"] as const;
export const DNS_SWITCHES = ["enable", "ipv6", "prefer-h3", "respect-rules", "use-hosts", "use-system-hosts", "direct-nameserver-follow-policy"] as const;
export const DNS_TEXTS = ["listen", "fake-ip-range", "fake-ip-range6"] as const;

export type DnsForm = Record<string, string | boolean>;

const listText = (v: unknown) => (Array.isArray(v) ? v.map(String).join(", ") : typeof v === "string" ? v : "");
const mapText = (v: unknown) =>
  isMapping(v) ? Object.entries(v).map(([k, servers]) => `${k}=${Array.isArray(servers) ? servers.join(";") : String(servers)}`).join(", ") : "";
const splitList = (text: string) => text.split(",").map((s) => s.trim()).filter(Boolean);

function splitMap(text: string): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const entry of splitList(text)) {
    const eq = entry.indexOf("=");
    if (eq <= 0) continue;
    const values = entry.slice(eq + 1).split(";").map((s) => s.trim()).filter(Boolean);
    out[entry.slice(0, eq).trim()] = values.length === 1 ? values[0] : values;
  }
  return out;
}

export function dnsForm(doc: DnsDocument): DnsForm {
  const d = doc.dns;
  const filter = isMapping(d["fallback-filter"]) ? d["fallback-filter"] : {};
  const form: DnsForm = {};
  for (const k of DNS_SWITCHES) form[k] = typeof d[k] === "boolean" ? (d[k] as boolean) : (DNS_DEFAULTS[k] as boolean);
  for (const k of DNS_TEXTS) form[k] = typeof d[k] === "string" ? (d[k] as string) : "";
  for (const k of DNS_LISTS) form[k] = listText(d[k]);
  form["enhanced-mode"] = d["enhanced-mode"] === "redir-host" ? "redir-host" : "fake-ip";
  form["fake-ip-filter-mode"] = d["fake-ip-filter-mode"] === "whitelist" ? "whitelist" : "blacklist";
  form["nameserver-policy"] = mapText(d["nameserver-policy"]);
  form.geoip = typeof filter.geoip === "boolean" ? filter.geoip : true;
  form["geoip-code"] = typeof filter["geoip-code"] === "string" ? (filter["geoip-code"] as string) : "";
  form.ipcidr = listText(filter.ipcidr);
  form.domain = listText(filter.domain);
  form.hosts = mapText(doc.hosts);
  return form;
}

// Only the fields that differ from the loaded ones go into the loaded
// document, so keys the form does not know survive; the shape is kept.
export function mergeDnsForm(doc: DnsDocument, loaded: DnsForm, form: DnsForm): Record<string, unknown> {
  const dns: Record<string, unknown> = { ...doc.dns };
  const filter: Record<string, unknown> = isMapping(dns["fallback-filter"]) ? { ...dns["fallback-filter"] } : {};
  let filterChanged = false;
  let hosts: Record<string, unknown> | undefined;
  for (const [key, value] of Object.entries(form)) {
    if (value === loaded[key]) continue;
    if (key === "hosts") hosts = splitMap(value as string);
    else if (key === "geoip") (filter.geoip = value), (filterChanged = true);
    else if (key === "geoip-code") (filter["geoip-code"] = value), (filterChanged = true);
    else if (key === "ipcidr" || key === "domain") (filter[key] = splitList(value as string)), (filterChanged = true);
    else if (key === "nameserver-policy") dns[key] = splitMap(value as string);
    else if ((DNS_LISTS as readonly string[]).includes(key)) dns[key] = splitList(value as string);
    else dns[key] = value;
  }
  if (filterChanged) dns["fallback-filter"] = filter;
  if (doc.shape === "bare") return hosts ? { ...dns, hosts } : dns;
  const root: Record<string, unknown> = { ...doc.root, dns };
  if (hosts) root.hosts = hosts;
  return root;
}

// A core answer holding "level=error" reduced to the msg= texts of its failing lines.
export function reduceDnsMessage(message: string): string {
  if (!message.includes("level=error")) return message;
  return message
    .split("\n")
    .filter((line) => /level=error|level=fatal|failed/.test(line))
    .map((line) => /msg="((?:[^"\\]|\\.)*)"/.exec(line)?.[1] ?? line)
    .join(", ");
}

const PRIVATE_V4 = [/^10\./, /^192\.168\./, /^172\.(1[6-9]|2\d|3[01])\./, /^127\./];

export function validLocalAddress(address: string): boolean {
  if (address === "localhost") return true;
  if (validator.isIP(address, 4)) return address === "0.0.0.0" || PRIVATE_V4.some((r) => r.test(address));
  if (!validator.isIP(address, 6) || address.includes("%")) return false;
  const lower = address.toLowerCase();
  return lower === "::" || lower === "::1" || /^f[cd]/.test(lower) || /^fe[89ab]/.test(lower);
}

export const validPort = (text: string) => /^\d{1,5}$/.test(text) && Number(text) >= 1 && Number(text) <= 65535;

export const validTarget = (address: string) =>
  validator.isIP(address, 4) || validator.isIP(address, 6) || validator.isFQDN(address, { require_tld: false });

export const listenAddress = (address: string, port: string) => (validator.isIP(address, 6) ? `[${address}]:${port}` : `${address}:${port}`);

export type Tunnel = { network: string[]; address: string; target: string; proxy?: string };

export function tunnelsOf(runtime: Record<string, unknown> | null | undefined): Tunnel[] {
  const list = runtime?.tunnels;
  if (!Array.isArray(list)) return [];
  return list.filter(isMapping).map((t) => ({
    network: Array.isArray(t.network) ? t.network.map(String) : [],
    address: String(t.address ?? ""),
    target: String(t.target ?? ""),
    ...(typeof t.proxy === "string" ? { proxy: t.proxy } : {}),
  }));
}

// Hotkeys: key names from physical key codes, stored as "function,KEY+KEY".
export function keyName(code: string): string | undefined {
  let name = code.toUpperCase();
  if (name.startsWith("ARROW")) name = name.slice(5);
  else if (name.startsWith("DIGIT")) name = name.slice(5);
  else if (name.startsWith("KEY")) name = name.slice(3);
  else if (name.endsWith("LEFT")) name = name.slice(0, -4);
  else if (name.endsWith("RIGHT")) name = name.slice(0, -5);
  if (name === "CONTROL") return "CTRL";
  if (name === "META" || name === "OS") return "CMD";
  if (name === " " || name === "SPACE") return "SPACE";
  if (name === "UNIDENTIFIED" || name === "") return undefined;
  return name;
}

// The plus key has no code of its own on most layouts: its character names it.
export function pressedKey(event: { code: string; key: string }): string | undefined {
  if (event.key === "+") return "+";
  return keyName(event.code);
}

export function hotkeyEntries(map: Record<string, string[]>): string[] {
  return Object.entries(map)
    .filter(([, keys]) => keys.length > 0)
    .map(([func, keys]) => `${func},${keys.map((k) => (k === "+" ? "PLUS" : k)).join("+")}`);
}

export function readHotkeys(entries: readonly string[] | null | undefined): Record<string, string[]> {
  const out: Record<string, string[]> = {};
  for (const entry of entries ?? []) {
    const comma = entry.indexOf(",");
    if (comma <= 0) continue;
    const keys = entry.slice(comma + 1).split("+").filter(Boolean).map((k) => (k === "PLUS" ? "+" : k));
    out[entry.slice(0, comma).trim()] = keys;
  }
  return out;
}

export function hoverDelay(text: string): number {
  const n = Number(text);
  if (text.trim() === "" || !Number.isFinite(n)) return 280;
  return Math.min(5000, Math.max(0, Math.round(n)));
}

export function backupInterval(text: string): number {
  const n = Math.round(Number(text));
  if (!Number.isFinite(n)) return 24;
  return Math.min(168, Math.max(1, n));
}

// Backup history entries: platform, time and order.
export type BackupEntry = { filename: string; platform: string; time: Date | undefined; source: unknown };

const STAMP = /(\d{4})-(\d{2})-(\d{2})_(\d{2})-(\d{2})-(\d{2})/;

export function backupEntry(filename: string, lastModified: string | undefined, source: unknown): BackupEntry {
  const dash = filename.indexOf("-");
  const platform = dash < 0 ? "unknown" : filename.slice(0, dash);
  const m = STAMP.exec(filename);
  let time: Date | undefined;
  if (m) time = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5]), Number(m[6]));
  else if (lastModified) {
    const parsed = new Date(lastModified);
    time = Number.isNaN(parsed.getTime()) ? undefined : parsed;
  }
  return { filename, platform, time, source };
}

export function sortBackups(entries: BackupEntry[]): BackupEntry[] {
  return entries
    .filter((e) => e.filename.toLowerCase().endsWith(".zip"))
    .sort((a, b) => {
      const diff = (b.time?.getTime() ?? -Infinity) - (a.time?.getTime() ?? -Infinity);
      if (diff !== 0 && !Number.isNaN(diff)) return diff;
      return b.filename.localeCompare(a.filename);
    });
}

export const webdavName = (href: string) => decodeURIComponent(href.replace(/\/+$/, "").split("/").pop() ?? href);

export const pad = (n: number) => String(n).padStart(2, "0");
export const backupTime = (time: Date) =>
  `${time.getFullYear()}-${pad(time.getMonth() + 1)}-${pad(time.getDate())} ${pad(time.getHours())}:${pad(time.getMinutes())}`;

export type WebdavCredentials = { url: string; username: string; password: string };

export function webdavCheck(c: WebdavCredentials): Refusal | undefined {
  if (c.url.trim() === "" && c.username.trim() === "" && c.password === "") return undefined;
  if (c.url.trim() === "") return { key: "settings.modals.backup.messages.webdavUrlRequired" };
  if (!/^https?:\/\/\S+$/i.test(c.url.trim())) return { key: "settings.modals.backup.messages.invalidWebdavUrl" };
  if (c.username.trim() === "") return { key: "settings.modals.backup.messages.usernameRequired" };
  if (c.password === "") return { key: "settings.modals.backup.messages.passwordRequired" };
  return undefined;
}
