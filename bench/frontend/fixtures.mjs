// The data the front-end benchmarks load: a large subscription in the shape
// of the project's subscription generator (libs/yaml/testing), the share
// links of a paste, and a small profile for the connection and log runs.
// Every address is on loopback and no group tests on its own, so the
// stand-in core never reaches past this machine.

const REGIONS = ["🇭🇰 香港", "🇯🇵 日本", "🇺🇸 美国", "🇸🇬 新加坡", "🇹🇼 台湾", "🇰🇷 韩国", "🇬🇧 英国", "🇩🇪 德国"];
const LINES = ["IEPL", "IPLC", "BGP", "直连"];
const CIPHERS = ["aes-128-gcm", "aes-256-gcm", "chacha20-ietf-poly1305", "2022-blake3-aes-128-gcm", "xchacha20-ietf-poly1305", "rc4-md5"];
const RULE_TYPES = ["DOMAIN-SUFFIX", "DOMAIN", "DOMAIN-KEYWORD", "IP-CIDR", "IP-CIDR6", "GEOSITE", "DST-PORT", "PROCESS-NAME"];
const GROUP_KINDS = ["select", "url-test", "fallback", "load-balance"];
const RULE_SETS = ["reject", "direct", "proxy"];
// A closed loopback port: a check started by hand fails at once.
const NOWHERE = "http://127.0.0.1:9/generate_204";

// Park-Miller: the same fixture on every run.
function random(seed) {
  let state = seed % 2147483647;
  return (n) => {
    state = (state * 48271) % 2147483647;
    return state % n;
  };
}

const proxyName = (i) => `${REGIONS[i % REGIONS.length]} ${String(i).padStart(2, "0")} | ${LINES[Math.floor(i / 8) % LINES.length]}`;
const groupName = (g) => `${REGIONS[g % REGIONS.length]} 分组 ${g}`;

function proxyLine(i, pick) {
  const name = JSON.stringify(proxyName(i));
  const port = 1000 + pick(64000);
  const hex = (n) => Array.from({ length: n }, () => "0123456789abcdef"[pick(16)]).join("");
  switch (i % 6) {
    case 0:
      return `  - {name: ${name}, type: ss, server: 127.0.0.1, port: ${port}, cipher: ${CIPHERS[pick(CIPHERS.length)]}, password: "${pick(1000000)}", udp: true}`;
    case 1:
      return `  - {name: ${name}, type: vmess, server: 127.0.0.1, port: ${port}, uuid: ${hex(8)}-${hex(4)}-4${hex(3)}-a${hex(3)}-${hex(12)}, alterId: 0, cipher: auto, tls: true, network: ws, ws-opts: {path: /ray${pick(100)}}}`;
    case 2:
      return `  - {name: ${name}, type: trojan, server: 127.0.0.1, port: 443, password: ${hex(16)}, sni: node${i}.example.net, skip-cert-verify: true}`;
    case 3:
      return `  - {name: ${name}, type: vless, server: 127.0.0.1, port: 443, uuid: ${hex(8)}-${hex(4)}-4${hex(3)}-a${hex(3)}-${hex(12)}, network: tcp, tls: true, udp: true, flow: xtls-rprx-vision}`;
    case 4:
      return `  - {name: ${name}, type: hysteria2, server: 127.0.0.1, port: ${port}, password: '${pick(100000)}', sni: bing.com, skip-cert-verify: true}`;
    default:
      return `  - {name: ${name}, type: tuic, server: 127.0.0.1, port: ${port}, uuid: ${hex(8)}-${hex(4)}-4${hex(3)}-a${hex(3)}-${hex(12)}, password: ${hex(16)}, alpn: [h3]}`;
  }
}

function ruleLine(i, pick) {
  const type = RULE_TYPES[pick(RULE_TYPES.length)];
  const target = pick(3) === 0 ? ["DIRECT", "REJECT"][pick(2)] : groupName(pick(20));
  const quoted = (text) => `'${text}'`;
  switch (type) {
    case "IP-CIDR":
      return `  - ${quoted(`IP-CIDR,${pick(224)}.${pick(256)}.${pick(256)}.0/24,${target},no-resolve`)}`;
    case "IP-CIDR6":
      return `  - ${quoted(`IP-CIDR6,2001:${pick(65536).toString(16)}::/32,${target}`)}`;
    case "DST-PORT":
      return `  - ${quoted(`DST-PORT,${1000 + pick(64000)},${target}`)}`;
    case "PROCESS-NAME":
      return `  - ${quoted(`PROCESS-NAME,app${i}.exe,${target}`)}`;
    default:
      return `  - ${quoted(`${type},site${i}-${pick(65536).toString(16)}.example.com,${target}`)}`;
  }
}

// `proxies` nodes spread over `groups` groups, `rules` rules ending in MATCH.
export function largeSubscription({ proxies = 3000, groups = 20, rules = 50000 } = {}) {
  const pick = random(20261222);
  const out = ["mode: rule", "log-level: info", "proxies:"];
  for (let i = 0; i < proxies; i++) out.push(proxyLine(i, pick));
  out.push("proxy-groups:");
  const per = Math.ceil(proxies / groups);
  for (let g = 0; g < groups; g++) {
    const kind = GROUP_KINDS[g % GROUP_KINDS.length];
    out.push(`  - name: ${JSON.stringify(groupName(g))}`, `    type: ${kind}`);
    if (kind !== "select") out.push(`    url: ${NOWHERE}`, "    interval: 0");
    if (kind === "load-balance") out.push("    strategy: consistent-hashing");
    out.push("    proxies:");
    for (let k = g * per; k < Math.min(proxies, (g + 1) * per); k++) out.push(`      - ${JSON.stringify(proxyName(k))}`);
  }
  out.push("rule-providers:");
  for (const set of RULE_SETS) out.push(`  ${set}:`, "    type: file", "    behavior: domain", `    path: ./rules/${set}.yaml`);
  out.push("rules:");
  for (let i = 0; i + 2 < rules; i++) out.push(ruleLine(i, pick));
  out.push("  - RULE-SET,reject,REJECT", `  - ${JSON.stringify(`MATCH,${groupName(0)}`)}`, "");
  return { text: out.join("\n"), groups: Array.from({ length: groups }, (_, g) => groupName(g)) };
}

// The client's files for a current local profile `uid` with its enhancement
// items (the proxies item is what the paste run edits).
export function profileFiles(uid, profile, extra = {}) {
  const items = ["current: " + uid, "items:", `- uid: ${uid}`, "  type: local", "  name: Bench", `  file: ${uid}.yaml`, "  updated: 1700000000"];
  items.push(`  option: {merge: ${uid}m, rules: ${uid}r, proxies: ${uid}p, groups: ${uid}g}`);
  for (const [suffix, type] of [["m", "merge"], ["r", "rules"], ["p", "proxies"], ["g", "groups"]]) {
    items.push(`- uid: ${uid}${suffix}`, `  type: ${type}`, `  name: ${type}`, `  file: ${uid}${suffix}.yaml`, "  updated: 1700000000");
  }
  const seq = "prepend: []\nappend: []\ndelete: []\n";
  return {
    "profiles.yaml": items.join("\n") + "\n",
    [`profiles/${uid}.yaml`]: profile,
    [`profiles/${uid}m.yaml`]: "{}\n",
    [`profiles/${uid}r.yaml`]: seq,
    [`profiles/${uid}p.yaml`]: seq,
    [`profiles/${uid}g.yaml`]: seq,
    ...Object.fromEntries(RULE_SETS.map((set) => [`rules/${set}.yaml`, `payload:\n  - ${set}.example.org\n`])),
    ...extra,
  };
}

// A small profile whose traffic all goes DIRECT through one select group.
export const SMALL_PROFILE = [
  "mode: rule",
  "log-level: info",
  "proxies:",
  "  - {name: relay, type: ss, server: 127.0.0.1, port: 9, cipher: aes-128-gcm, password: x}",
  "proxy-groups:",
  "  - {name: Proxy, type: select, proxies: [DIRECT, relay]}",
  "rules:",
  "  - DOMAIN-SUFFIX,example.com,Proxy",
  "  - MATCH,Proxy",
  "",
].join("\n");

// `count` share links of five schemes, one a line, the whole text in Base64.
export function pastedLinks(count = 5000) {
  const pick = random(7);
  const hex = (n) => Array.from({ length: n }, () => "0123456789abcdef"[pick(16)]).join("");
  const uuid = () => `${hex(8)}-${hex(4)}-4${hex(3)}-a${hex(3)}-${hex(12)}`;
  const lines = [];
  for (let i = 0; i < count; i++) {
    const host = `n${i}.example.net`;
    const name = encodeURIComponent(`${REGIONS[i % REGIONS.length]} ${i}`);
    switch (i % 5) {
      case 0:
        lines.push(`ss://${Buffer.from(`aes-256-gcm:${hex(12)}`).toString("base64")}@${host}:${8000 + (i % 1000)}#${name}`);
        break;
      case 1: {
        const body = { v: "2", ps: `${REGIONS[i % REGIONS.length]} ${i}`, add: host, port: "443", id: uuid(), aid: "0", net: "ws", type: "none", host, path: "/ray", tls: "tls" };
        lines.push(`vmess://${Buffer.from(JSON.stringify(body)).toString("base64")}`);
        break;
      }
      case 2:
        lines.push(`trojan://${hex(16)}@${host}:443?sni=${host}&type=ws&path=%2Fws#${name}`);
        break;
      case 3:
        lines.push(`vless://${uuid()}@${host}:443?security=reality&sni=www.microsoft.com&pbk=${hex(43)}&sid=${hex(8)}&fp=chrome&type=tcp&flow=xtls-rprx-vision#${name}`);
        break;
      default:
        lines.push(`hysteria2://${hex(12)}@${host}:${20000 + (i % 1000)}?sni=${host}&insecure=1#${name}`);
        break;
    }
  }
  return Buffer.from(lines.join("\n")).toString("base64");
}
