// Share links ("ss://…", "vmess://…" and the others) to proxy records of the
// core's configuration format. No state and no calls to the client.
import isIP from "validator/es/lib/isIP";

export type ProxyRecord = Record<string, unknown>;

type Pair = [key: string, value: string | undefined];

const CIPHERS = new Set([
  "none", "auto", "dummy", "aes-128-gcm", "aes-192-gcm", "aes-256-gcm", "lea-128-gcm", "lea-192-gcm", "lea-256-gcm",
  "aes-128-gcm-siv", "aes-256-gcm-siv", "2022-blake3-aes-128-gcm", "2022-blake3-aes-256-gcm", "aes-128-cfb",
  "aes-192-cfb", "aes-256-cfb", "aes-128-ctr", "aes-192-ctr", "aes-256-ctr", "chacha20", "chacha20-ietf",
  "chacha20-ietf-poly1305", "2022-blake3-chacha20-poly1305", "rabbit128-poly1305", "xchacha20-ietf-poly1305",
  "xchacha20", "aegis-128l", "aegis-256", "aez-384", "deoxys-ii-256-128", "rc4-md5",
]);
const IP_VERSIONS = new Set(["dual", "ipv4", "ipv6", "ipv4-prefer", "ipv6-prefer"]);

function decodeUri(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

const compactBase64 = (text: string) => text.replace(/\s+/g, "").replace(/-/g, "+").replace(/_/g, "/");

// Bytes of Base64 text whose length is a multiple of four; throws when it is not Base64.
function base64Bytes(compact: string): Uint8Array {
  const binary = atob(compact);
  // A plain loop: a mapping callback per character costs a pasted list 20 times as much.
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// eslint-disable-next-line no-control-regex
const UNPRINTABLE = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f]/;

// Text decoded as Base64 when that gives printable UTF-8, else the text itself.
export function decodeBase64(text: string): string {
  let compact = compactBase64(text);
  while (compact.length % 4 !== 0) compact += "=";
  try {
    const decoded = new TextDecoder("utf-8", { fatal: true }).decode(base64Bytes(compact));
    if (UNPRINTABLE.test(decoded)) return text;
    return decoded;
  } catch {
    return text;
  }
}

// Base64 characters decoded between two steps: a multiple of four.
const PIECE = 1 << 18;

// decodeBase64 of a long text, a piece of it between two calls of `step` so
// that the window stays responsive.
export async function decodeBase64InSteps(text: string, step: () => Promise<void>): Promise<string> {
  let compact = "";
  for (let at = 0; at < text.length; at += PIECE) compact += compactBase64(text.slice(at, at + PIECE));
  while (compact.length % 4 !== 0) compact += "=";
  const decoder = new TextDecoder("utf-8", { fatal: true });
  const parts: string[] = [];
  try {
    for (let at = 0; at < compact.length; at += PIECE) {
      const piece = compact.slice(at, at + PIECE);
      const last = at + PIECE >= compact.length;
      // Padding inside the text is no Base64, though each piece alone could be.
      if (!last && piece.includes("=")) return text;
      const decoded = decoder.decode(base64Bytes(piece), { stream: !last });
      if (UNPRINTABLE.test(decoded)) return text;
      parts.push(decoded);
      if (!last) await step();
    }
  } catch {
    return text;
  }
  return parts.join("");
}

export function normalizeCipher(cipher: string | undefined): string {
  if (!cipher) return "none";
  if (cipher === "chacha20-poly1305") return "chacha20-ietf-poly1305";
  return CIPHERS.has(cipher) ? cipher : "auto";
}

const ipVersion = (value: string | undefined) => (value && IP_VERSIONS.has(value) ? value : "dual");
const flag = (value: string | undefined) => value === undefined || value === "" || /^(true|1)$/i.test(value);
const strictFlag = (value: unknown) => /^(true|1)$/i.test(String(value));
const list = (value: string | undefined) => (value ?? "").split(",");
const blank = (value: string | undefined): value is undefined => value === undefined || value.trim() === "";
const unbracket = (host: string) => host.replace(/^\[/, "").replace(/\]$/, "");

function number(value: string | undefined): number | undefined {
  const leading = /^\s*[+-]?\d+/.exec(value ?? "");
  return leading ? parseInt(leading[0], 10) : undefined;
}

function wholePort(text: string | number | undefined): number | undefined {
  const value = String(text ?? "");
  if (!/^\d+$/.test(value)) return undefined;
  const port = parseInt(value, 10);
  return port >= 1 && port <= 65535 ? port : undefined;
}

function parseQuery(query: string | undefined, dashKeys: boolean): Pair[] {
  const pairs: Pair[] = [];
  for (const part of (query ?? "").split("&")) {
    const eq = part.indexOf("=");
    let key = (eq < 0 ? part : part.slice(0, eq)).trim();
    if (key === "") continue;
    if (dashKeys) key = key.replace(/_/g, "-");
    pairs.push([key, eq < 0 ? undefined : decodeUri(part.slice(eq + 1))]);
  }
  return pairs;
}

// The last value of each key; `has` tells a key without value from a missing key.
class Query {
  private readonly values = new Map<string, string | undefined>();
  constructor(readonly pairs: Pair[]) {
    for (const [key, value] of pairs) this.values.set(key, value);
  }
  has(key: string): boolean {
    return this.values.has(key);
  }
  get(key: string): string | undefined {
    return this.values.get(key);
  }
}

type Layout = { user?: string; host: string; port?: string; query: Query; fragment?: string };

const GENERAL = /^(?:([^@]*)@)?(\[[^\]]*\]|[^:/?#[\]]*)(?::(\d+))?\/?(?:\?([^#]*))?(?:#(.*))?$/s;

function general(rest: string): Layout | undefined {
  const m = GENERAL.exec(rest);
  if (!m) return undefined;
  return {
    user: m[1] === undefined || m[1].trim() === "" ? undefined : m[1],
    host: unbracket(m[2]),
    port: m[3],
    query: new Query(parseQuery(m[4], true)),
    fragment: m[5],
  };
}

function nameOf(fragment: string | undefined, fallback: string): string {
  const name = fragment === undefined ? "" : decodeUri(fragment).trim();
  return name !== "" ? name : fallback;
}

function body(link: string, schemes: readonly string[], message: string): string {
  const scheme = schemes.find((s) => link.startsWith(`${s}://`));
  const rest = scheme === undefined ? "" : link.slice(scheme.length + 3);
  if (rest === "") throw new Error(message);
  return rest;
}

function setIf(record: ProxyRecord, key: string, value: unknown): void {
  if (value !== undefined) record[key] = value;
}

// The general layout with a 443 default port and the name rule.
function common(link: string, schemes: readonly string[], type: string, label: string, needsUser: boolean) {
  const message = `Invalid ${type === "socks5" ? "socks" : type} uri`;
  const layout = general(body(link, schemes, message));
  if (!layout || (needsUser && layout.user === undefined)) throw new Error(message);
  const port = layout.port === undefined ? 443 : parseInt(layout.port, 10);
  const record: ProxyRecord = {
    type,
    name: nameOf(layout.fragment, `${label} ${layout.host}:${port}`),
    server: layout.host,
    port,
  };
  return { layout, record, q: layout.query, message };
}

function splitUser(user: string | undefined): [string | undefined, string | undefined] {
  if (user === undefined) return [undefined, undefined];
  const decoded = decodeUri(user);
  const colon = decoded.indexOf(":");
  return colon < 0 ? [decoded, undefined] : [decoded.slice(0, colon), decoded.slice(colon + 1)];
}

function parseAnytls(link: string): ProxyRecord {
  const { layout, record, q } = common(link, ["anytls"], "anytls", "AnyTLS", false);
  if (layout.host === "") throw new Error("Invalid anytls uri");
  record.udp = true;
  if (layout.user !== undefined) {
    const user = decodeUri(layout.user);
    const colon = user.indexOf(":");
    record.password = colon < 0 ? user : user.slice(colon + 1);
  }
  setIf(record, "sni", q.get("sni"));
  if (q.has("alpn")) record.alpn = list(q.get("alpn")).map((s) => s.trim()).filter(Boolean);
  setIf(record, "fingerprint", q.has("fingerprint") ? q.get("fingerprint") : q.get("hpkp"));
  setIf(record, "client-fingerprint", q.has("client-fingerprint") ? q.get("client-fingerprint") : q.get("fp"));
  if (q.has("skip-cert-verify")) record["skip-cert-verify"] = flag(q.get("skip-cert-verify"));
  else if (q.has("insecure")) record["skip-cert-verify"] = flag(q.get("insecure"));
  if (q.has("udp")) record.udp = flag(q.get("udp"));
  for (const key of ["idle-session-check-interval", "idle-session-timeout", "min-idle-session"])
    setIf(record, key, number(q.get(key)));
  return record;
}

function parseHttpLike(link: string, socks: boolean): ProxyRecord {
  const { layout, record, q } = socks
    ? common(link, ["socks5", "socks"], "socks5", "SOCKS5", false)
    : common(link, ["http", "https"], "http", "HTTP", false);
  const [username, password] = splitUser(layout.user);
  setIf(record, "username", username);
  setIf(record, "password", password);
  if (q.has("tls")) record.tls = flag(q.get("tls"));
  setIf(record, "fingerprint", q.get("fingerprint"));
  if (q.has("skip-cert-verify")) record["skip-cert-verify"] = flag(q.get("skip-cert-verify"));
  if (q.has("ip-version")) record["ip-version"] = ipVersion(q.get("ip-version"));
  if (socks && q.has("udp")) record.udp = flag(q.get("udp"));
  return record;
}

function parseHysteria(link: string): ProxyRecord {
  const { record, q } = common(link, ["hysteria", "hy"], "hysteria", "Hysteria", false);
  for (const [key, value] of q.pairs) {
    if (key === "alpn") record.alpn = list(value);
    else if (key === "insecure") record["skip-cert-verify"] = flag(value);
    else if (key === "auth") record["auth-str"] = value;
    else if (key === "mport") record.ports = value;
    else if (key === "obfsParam" || key === "obfs") record.obfs = value ?? "";
    else if (key === "upmbps") record.up = value;
    else if (key === "downmbps") record.down = value;
    else if (key === "fast-open" || key === "disable-mtu-discovery") record[key] = flag(value);
    else if (key === "peer") record.sni ??= value;
    else if (key === "sni") record.sni = value;
    else if (key === "recv-window-conn" || key === "recv-window") setIf(record, key, number(value));
    else if (key === "ca" || key === "ca-str" || key === "fingerprint" || key === "protocol") record[key] = value;
  }
  record.protocol ??= "udp";
  return record;
}

function parseHysteria2(link: string): ProxyRecord {
  const { layout, record, q } = common(link, ["hysteria2", "hy2"], "hysteria2", "Hysteria2", true);
  record.password = decodeUri(layout.user as string);
  setIf(record, "sni", q.has("sni") ? q.get("sni") : q.get("peer"));
  if (q.has("obfs") && q.get("obfs") !== "none") record.obfs = q.get("obfs");
  setIf(record, "ports", q.get("mport"));
  setIf(record, "obfs-password", q.get("obfs-password"));
  if (q.has("insecure")) record["skip-cert-verify"] = flag(q.get("insecure"));
  if (q.has("fastopen")) record.tfo = flag(q.get("fastopen"));
  setIf(record, "fingerprint", q.get("pinSHA256"));
  return record;
}

function parseTrojan(link: string): ProxyRecord {
  const { layout, record, q } = common(link, ["trojan"], "trojan", "Trojan", true);
  record.password = decodeUri(layout.user as string);
  const network = q.get("type");
  if (network === "ws" || network === "grpc" || network === "h2" || network === "tcp") record.network = network;
  if (q.has("alpn")) record.alpn = list(q.get("alpn"));
  setIf(record, "sni", q.get("sni"));
  if (q.has("skip-cert-verify")) record["skip-cert-verify"] = flag(q.get("skip-cert-verify"));
  setIf(record, "fingerprint", q.has("fingerprint") ? q.get("fingerprint") : q.get("fp"));
  const encryption = (q.get("encryption") ?? "").split(";");
  if (encryption.length === 3) record["ss-opts"] = { enabled: true, method: encryption[1], password: encryption[2] };
  setIf(record, "client-fingerprint", q.get("client-fingerprint"));
  const host = q.get("host");
  const path = q.get("path");
  if (network === "ws" && !(blank(host) && blank(path))) {
    const opts: ProxyRecord = {};
    if (!blank(host)) opts.headers = { Host: host };
    if (!blank(path)) opts.path = path;
    record["ws-opts"] = opts;
  }
  if (network === "grpc" && !blank(path)) record["grpc-opts"] = { "grpc-service-name": path };
  return record;
}

function parseTuic(link: string): ProxyRecord {
  const { layout, record, q, message } = common(link, ["tuic"], "tuic", "TUIC", true);
  const user = layout.user as string;
  const colon = user.indexOf(":");
  if (colon < 0) throw new Error(message);
  record.uuid = user.slice(0, colon);
  record.password = decodeUri(user.slice(colon + 1));
  for (const key of ["token", "ip", "udp-relay-mode", "congestion-controller", "sni"]) setIf(record, key, q.get(key));
  for (const key of ["heartbeat-interval", "request-timeout", "max-udp-relay-packet-size", "max-open-streams"])
    setIf(record, key, number(q.get(key)));
  if (q.has("alpn")) record.alpn = list(q.get("alpn"));
  for (const key of ["disable-sni", "reduce-rtt", "fast-open"]) if (q.has(key)) record[key] = flag(q.get(key));
  if (q.has("skip-cert-verify")) record["skip-cert-verify"] = flag(q.get("skip-cert-verify"));
  else if (q.has("allow-insecure")) record["skip-cert-verify"] = flag(q.get("allow-insecure"));
  return record;
}

function parseWireguard(link: string): ProxyRecord {
  const { layout, record, q } = common(link, ["wireguard", "wg"], "wireguard", "WireGuard", false);
  record.udp = true;
  if (layout.user !== undefined) record["private-key"] = decodeUri(layout.user);
  const addresses = q.has("address") ? q.get("address") : q.get("ip");
  for (const entry of addresses === undefined ? [] : list(addresses)) {
    const address = unbracket(entry.trim().replace(/\/\d*$/, ""));
    if (isIP(address, 4)) record.ip = address;
    else if (isIP(address, 6)) record.ipv6 = address;
  }
  setIf(record, "public-key", q.has("publickey") ? q.get("publickey") : q.get("public-key"));
  if (q.has("allowed-ips")) record["allowed-ips"] = list(q.get("allowed-ips"));
  setIf(record, "pre-shared-key", q.get("pre-shared-key"));
  const reserved = list(q.get("reserved")).map((s) => s.trim());
  if (q.has("reserved") && reserved.length === 3 && reserved.every((s) => /^[+-]?\d+$/.test(s)))
    record.reserved = reserved.map((s) => parseInt(s, 10));
  if (q.has("udp")) record.udp = flag(q.get("udp"));
  setIf(record, "mtu", number(q.get("mtu")));
  setIf(record, "dialer-proxy", q.get("dialer-proxy"));
  if (q.has("remote-dns-resolve")) record["remote-dns-resolve"] = flag(q.get("remote-dns-resolve"));
  if (q.has("dns")) record.dns = list(q.get("dns"));
  return record;
}

function pluginOptions(text: string): { name: string; options: Map<string, string | true> } {
  const [name, ...rest] = text.split(";");
  const options = new Map<string, string | true>();
  for (const item of rest) {
    const eq = item.indexOf("=");
    const key = eq < 0 ? item : item.slice(0, eq);
    const value = eq < 0 ? "" : item.slice(eq + 1);
    options.set(key, value === "" ? true : value);
  }
  return { name, options };
}

function parseSs(link: string): ProxyRecord {
  let rest = body(link, ["ss"], "Invalid ss uri");
  let fragment: string | undefined;
  const hash = rest.indexOf("#");
  if (hash >= 0) {
    fragment = rest.slice(hash + 1);
    rest = rest.slice(0, hash);
  }
  let q = new Query([]);
  const mark = rest.indexOf("?");
  if (mark >= 0) {
    q = new Query(parseQuery(rest.slice(mark + 1), false));
    rest = rest.slice(0, mark);
  }
  if (!rest.includes("@")) rest = decodeBase64(rest);
  const at = rest.lastIndexOf("@");
  if (at < 0) throw new Error("Invalid ss uri: missing '@'");
  const user = decodeBase64(rest.slice(0, at));
  const address = rest.slice(at + 1).split("/")[0];
  const colon = address.lastIndexOf(":");
  if (colon < 0) throw new Error("Invalid ss uri: missing port");
  const server = unbracket(address.slice(0, colon));
  const port = wholePort(address.slice(colon + 1));
  if (port === undefined) throw new Error("Invalid ss uri: invalid port");
  const split = user.indexOf(":");
  const record: ProxyRecord = {
    type: "ss",
    name: nameOf(fragment, `SS ${server}:${port}`),
    server,
    port,
    cipher: normalizeCipher(split < 0 ? user : user.slice(0, split)),
    password: split < 0 ? undefined : user.slice(split + 1),
  };
  if (record.password === undefined) delete record.password;
  if (q.has("plugin")) {
    const { name, options } = pluginOptions(q.get("plugin") ?? "");
    if (name === "obfs-local" || name === "simple-obfs") {
      const host = options.get("obfs-host");
      record.plugin = "obfs";
      record["plugin-opts"] = { mode: options.get("obfs"), ...(host === true || blank(host) ? {} : { host }) };
    } else if (name === "v2ray-plugin") {
      record.plugin = "v2ray-plugin";
      const opts: ProxyRecord = { mode: "websocket" };
      setIf(opts, "host", options.get("obfs-host") ?? options.get("host"));
      setIf(opts, "path", options.get("path"));
      setIf(opts, "tls", options.get("tls"));
      record["plugin-opts"] = opts;
    } else {
      throw new Error(`Unsupported plugin option: ${name}`);
    }
  } else if (q.has("v2ray-plugin")) {
    let opts: unknown;
    try {
      opts = JSON.parse(decodeBase64(q.get("v2ray-plugin") ?? ""));
    } catch {
      opts = undefined;
    }
    record.plugin = "v2ray-plugin";
    record["plugin-opts"] = typeof opts === "object" && opts !== null && !Array.isArray(opts) ? opts : {};
  }
  if (q.has("uot") && flag(q.get("uot"))) record["udp-over-tcp"] = true;
  if (q.has("tfo") && flag(q.get("tfo"))) record.tfo = true;
  return record;
}

function parseSsr(link: string): ProxyRecord {
  const text = decodeBase64(body(link, ["ssr"], "Invalid ssr uri"));
  let end = text.indexOf(":origin");
  if (end < 0) end = text.indexOf(":auth_");
  if (end < 0) throw new Error("Invalid ssr uri");
  const address = text.slice(0, end);
  const colon = address.lastIndexOf(":");
  if (colon < 0) throw new Error("Invalid ssr uri: missing port");
  const server = unbracket(address.slice(0, colon));
  const port = wholePort(address.slice(colon + 1));
  if (port === undefined) throw new Error("Invalid ssr uri: invalid port");
  const tail = text.slice(end + 1);
  const queryAt = tail.indexOf("/?");
  const [protocol, cipher, obfs, password] = (queryAt < 0 ? tail : tail.slice(0, queryAt)).split(":");
  const q = new Map<string, string>();
  if (queryAt >= 0)
    for (const [key, value] of parseQuery(tail.slice(queryAt + 2), false)) {
      const trimmed = value?.trim();
      if (trimmed) q.set(key, trimmed);
    }
  const remarks = q.has("remarks") ? decodeBase64(q.get("remarks") as string).trim() : "";
  const record: ProxyRecord = {
    type: "ssr",
    name: remarks !== "" ? remarks : server,
    server,
    port,
    protocol,
    cipher: normalizeCipher(cipher),
    obfs,
    password: password === undefined ? undefined : decodeBase64(password),
  };
  if (record.password === undefined) delete record.password;
  for (const [key, field] of [["protoparam", "protocol-param"], ["obfsparam", "obfs-param"]] as const) {
    const value = q.has(key) ? decodeBase64(q.get(key) as string).replace(/\s+/g, "") : "";
    if (value !== "") record[field] = value;
  }
  return record;
}

function parseJson(text: string): Record<string, unknown> | undefined {
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : undefined;
  } catch {
    return undefined;
  }
}

function vlessLayout(rest: string, second: boolean): Layout {
  let text = rest;
  if (second) {
    const hash = text.indexOf("#");
    const fragment = hash < 0 ? "" : text.slice(hash);
    if (hash >= 0) text = text.slice(0, hash);
    const mark = text.indexOf("?");
    text = mark < 0 ? decodeBase64(text) + fragment : decodeBase64(text.slice(0, mark)) + text.slice(mark) + fragment;
  }
  const layout = general(text);
  if (!layout || layout.user === undefined) throw new Error("Invalid vless uri");
  if (layout.port === undefined) throw new Error("Invalid vless uri: missing port");
  if (wholePort(layout.port) === undefined) throw new Error("Invalid vless uri: invalid port");
  if (second) {
    const colon = layout.user.indexOf(":");
    if (colon >= 0) layout.user = layout.user.slice(colon + 1);
  }
  return layout;
}

function parseVless(link: string): ProxyRecord {
  const rest = body(link, ["vless"], "Invalid vless uri");
  let second = false;
  let layout: Layout;
  try {
    layout = vlessLayout(rest, false);
  } catch {
    second = true;
    layout = vlessLayout(rest, true);
  }
  const q = layout.query;
  const port = wholePort(layout.port) as number;
  const named = [layout.fragment, q.get("remarks"), q.get("remark")].find((n) => n !== undefined && decodeUri(n).trim() !== "");
  const record: ProxyRecord = {
    type: "vless",
    name: nameOf(named, `VLESS ${layout.host}:${port}`),
    server: layout.host,
    port,
    uuid: decodeUri(layout.user as string),
  };
  if (q.has("encryption")) record.encryption = q.get("encryption") === "none" ? "" : (q.get("encryption") ?? "");
  let security = q.get("security");
  let tls = security !== undefined && security !== "" && security !== "none";
  if (second && strictFlag(q.get("tls"))) {
    tls = true;
    if (security === undefined) security = "reality";
  }
  record.tls = tls;
  setIf(record, "servername", q.has("sni") ? q.get("sni") : q.get("peer"));
  const flow = q.get("flow");
  if (!blank(flow) && flow.toLowerCase() !== "none" && /^[A-Za-z0-9][A-Za-z0-9-]*$/.test(flow)) record.flow = flow;
  setIf(record, "client-fingerprint", q.get("fp"));
  if (q.has("alpn")) record.alpn = list(q.get("alpn"));
  if (q.has("allowInsecure")) record["skip-cert-verify"] = flag(q.get("allowInsecure"));
  if (security === "reality") {
    const opts: ProxyRecord = {};
    if (q.get("pbk")) opts["public-key"] = q.get("pbk");
    if (q.get("sid")) opts["short-id"] = q.get("sid");
    if (Object.keys(opts).length) record["reality-opts"] = opts;
  }
  let network = q.get("type") ?? "tcp";
  let upgrade = false;
  if (q.get("headerType") === "http") network = "http";
  else if (network === "websocket" || (second && network === "sw")) network = "ws";
  else if (network === "httpupgrade") {
    network = "ws";
    upgrade = true;
  }
  if (!["tcp", "ws", "http", "grpc", "h2", "xhttp"].includes(network)) network = "tcp";
  record.network = network;
  const host = q.has("host") ? q.get("host") : q.get("obfsParam");
  const path = q.get("path");
  const nonBlank = (entries: [string, string | undefined][]): ProxyRecord =>
    Object.fromEntries(entries.filter(([, v]) => !blank(v)));
  let headerHost: unknown;
  if (network === "grpc") {
    const opts = nonBlank([["grpc-service-name", path]]);
    if (Object.keys(opts).length) record["grpc-opts"] = opts;
  } else if (network === "h2") {
    const opts = nonBlank([["host", host], ["path", path]]);
    if (Object.keys(opts).length) record["h2-opts"] = opts;
    headerHost = opts.host;
  } else if (network === "http") {
    const opts: ProxyRecord = {};
    if (!blank(path)) opts.path = [path];
    if (!blank(host)) opts.headers = { Host: [host] };
    if (Object.keys(opts).length) record["http-opts"] = opts;
    headerHost = blank(host) ? undefined : host;
  } else if (network === "ws") {
    const opts: ProxyRecord = {};
    if (!blank(host)) {
      const headers = q.has("obfsParam") ? parseJson(host) : undefined;
      opts.headers = headers ?? { Host: host };
      headerHost = (opts.headers as Record<string, unknown>).Host;
    }
    if (!blank(path)) opts.path = path;
    if (upgrade) {
      opts["v2ray-http-upgrade"] = true;
      opts["v2ray-http-upgrade-fast-open"] = true;
    }
    if (Object.keys(opts).length) record["ws-opts"] = opts;
  } else if (network === "xhttp") {
    const opts = nonBlank([["host", host], ["path", path], ["mode", q.get("mode")]]);
    if (Object.keys(opts).length) record["xhttp-opts"] = opts;
  }
  if (tls && record.servername === undefined && typeof headerHost === "string") record.servername = headerHost;
  return record;
}

const first = (value: unknown): unknown => (Array.isArray(value) ? value[0] : value);

function vmessFromFields(fields: Record<string, unknown>): ProxyRecord {
  const server = unbracket(String(fields.add ?? ""));
  const port = wholePort(first(fields.port) as string | number | undefined);
  if (port === undefined) throw new Error("Invalid vmess uri: invalid port");
  const named = [fields.ps, fields.remarks, fields.remark].map((n) => (typeof n === "string" ? n.trim() : "")).find(Boolean);
  const tlsValue = fields.tls;
  const tls = ["tls", "true", "1"].includes(String(tlsValue)) || tlsValue === true || tlsValue === 1;
  const record: ProxyRecord = {
    type: "vmess",
    name: named ?? `VMess ${server}:${port}`,
    server,
    port,
    cipher: normalizeCipher(fields.scy === undefined || fields.scy === "" ? "auto" : String(first(fields.scy))),
    uuid: String(fields.id ?? ""),
    alterId: number(String(fields.aid ?? fields.alterId ?? "0")) ?? 0,
    tls,
  };
  if (fields.verify_cert !== undefined) record["skip-cert-verify"] = !strictFlag(fields.verify_cert);
  if (tls && typeof fields.sni === "string" && fields.sni !== "") record.servername = fields.sni;

  const rawHost = fields.host ?? fields.obfsParam;
  const fromJson = (value: unknown): unknown => {
    if (typeof value !== "string") return value;
    const parsed = parseJson(value);
    return parsed && typeof parsed.Host === "string" ? parsed.Host : value;
  };
  const host = fromJson(first(rawHost));
  const path = first(fields.path);
  const text = (v: unknown) => (typeof v === "string" && v !== "" ? v : typeof v === "number" ? String(v) : undefined);
  const net = fields.net;
  let network: string | undefined;
  let upgrade = false;
  if (net === "ws" || fields.obfs === "websocket") network = "ws";
  else if (net === "http" || fields.obfs === "http" || fields.type === "http") network = "http";
  else if (net === "grpc") network = "grpc";
  else if (net === "httpupgrade") {
    network = "ws";
    upgrade = true;
  } else if (net === "h2") network = "h2";

  const hostText = text(host);
  const pathText = text(path);
  if (network === "grpc" || network === "h2") {
    if (hostText === undefined && pathText === undefined) network = undefined;
  } else if (network === "ws" && hostText === undefined && pathText === undefined && !upgrade) network = undefined;
  if (network !== undefined) record.network = network;
  if (network === "grpc" && pathText !== undefined) record["grpc-opts"] = { "grpc-service-name": pathText };
  else if (network === "h2") record["h2-opts"] = { ...(hostText ? { host: hostText } : {}), ...(pathText ? { path: pathText } : {}) };
  else if (network === "http") {
    const texts = (v: unknown) => (Array.isArray(v) ? v : v === undefined ? [] : [v]).map((s) => String(s).trim()).filter(Boolean);
    const paths = texts(fields.path);
    const hosts = texts(rawHost).map((h) => String(fromJson(h)));
    record["http-opts"] = { path: paths.length ? paths : ["/"], ...(hosts.length ? { headers: { Host: hosts } } : {}) };
  } else if (network === "ws") {
    const opts: ProxyRecord = {};
    if (pathText !== undefined) opts.path = pathText;
    if (hostText !== undefined) opts.headers = { Host: hostText };
    if (upgrade) {
      opts["v2ray-http-upgrade"] = true;
      opts["v2ray-http-upgrade-fast-open"] = true;
    }
    record["ws-opts"] = opts;
  }
  if (tls && record.servername === undefined && hostText !== undefined) record.servername = hostText;
  return record;
}

function vmessLine(text: string): ProxyRecord {
  const items = text.split(",").map((s) => s.trim());
  const name = items[0].slice(0, items[0].indexOf("=")).trim();
  const server = unbracket(items[1] ?? "");
  const port = wholePort(items[2]);
  if (port === undefined) throw new Error("Invalid vmess uri: invalid port");
  const quoted = /^"(.*)"$/.exec(items[4] ?? "");
  const record: ProxyRecord = {
    type: "vmess",
    name,
    server,
    port,
    cipher: normalizeCipher(items[3] ? items[3] : "auto"),
    uuid: quoted ? quoted[1] : "",
  };
  const options = new Map<string, string>();
  for (const item of items.slice(5)) {
    const eq = item.indexOf("=");
    if (eq > 0) options.set(item.slice(0, eq).trim(), item.slice(eq + 1).trim());
  }
  const obfs = options.get("obfs");
  if (obfs !== undefined) {
    if (obfs !== "ws" && obfs !== "wss") throw new Error(`Unsupported obfs: ${obfs}`);
    const path = /^"(.*)"$/.exec(options.get("obfs-path") ?? "");
    const host = /Host:\s*([A-Za-z0-9.-]+)/.exec(options.get("obfs-header") ?? "");
    record.network = "ws";
    record["ws-opts"] = { path: path ? path[1] : "/", headers: { Host: host ? host[1] : "" } };
    if (obfs === "wss") record.tls = true;
  }
  if (options.has("udp-relay")) record.udp = strictFlag(options.get("udp-relay"));
  if (options.has("fast-open")) record.tfo = strictFlag(options.get("fast-open"));
  if (options.has("tls-verification")) record["skip-cert-verify"] = !strictFlag(options.get("tls-verification"));
  return record;
}

function vmessQuery(rest: string): ProxyRecord {
  const m = /^([^/?]+)\/?\?(.*)$/s.exec(rest);
  const fields: Record<string, unknown> = {};
  if (m) {
    const part = decodeBase64(m[1]);
    const shape = /^([^:]*):(.*)@(.*):([^:]*)$/s.exec(part);
    if (shape) {
      fields.scy = shape[1];
      fields.id = shape[2];
      fields.add = shape[3];
      fields.port = shape[4];
    }
    for (const item of m[2].split("&")) {
      const eq = item.indexOf("=");
      const key = (eq < 0 ? item : item.slice(0, eq)).trim();
      if (key === "") continue;
      if (eq < 0) {
        fields[key] = true;
        continue;
      }
      const value = decodeUri(item.slice(eq + 1));
      fields[key] = value.includes(",") ? value.split(",") : value;
    }
  }
  return vmessFromFields(fields);
}

function parseVmess(link: string): ProxyRecord {
  const rest = body(link, ["vmess"], "Invalid vmess uri");
  const text = decodeBase64(rest);
  if (/=\s*vmess/.test(text)) return vmessLine(text);
  const json = parseJson(text);
  if (json) return vmessFromFields(json);
  return vmessQuery(rest);
}

const PARSERS: Record<string, (link: string) => ProxyRecord> = {
  ss: parseSs,
  ssr: parseSsr,
  vmess: parseVmess,
  vless: parseVless,
  trojan: parseTrojan,
  anytls: parseAnytls,
  hysteria2: parseHysteria2,
  hy2: parseHysteria2,
  hysteria: parseHysteria,
  hy: parseHysteria,
  tuic: parseTuic,
  wireguard: parseWireguard,
  wg: parseWireguard,
  http: (link) => parseHttpLike(link, false),
  https: (link) => parseHttpLike(link, false),
  socks5: (link) => parseHttpLike(link, true),
  socks: (link) => parseHttpLike(link, true),
};

// One link to one proxy record; throws an Error with the reason otherwise.
export function parseShareLink(text: string): ProxyRecord {
  let link = text.trim();
  const m = /^([A-Za-z][A-Za-z0-9+.-]*):\/\//.exec(link);
  const scheme = m ? m[1].toLowerCase() : link.split("://")[0];
  if (m) link = scheme + link.slice(m[1].length);
  const parser = Object.hasOwn(PARSERS, scheme) ? PARSERS[scheme] : undefined;
  if (!parser) throw new Error(`Unknown uri type: ${scheme}`);
  return parser(link);
}
