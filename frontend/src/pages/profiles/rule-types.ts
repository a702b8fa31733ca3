// The rule types the rules editor offers, each with its example and check.
import isIPRange from "validator/es/lib/isIPRange";

export type RuleType = { name: string; example?: string; noResolve?: boolean; check?: (content: string) => boolean };

const nonZeroNumber = (v: string) => /^\d+$/.test(v) && Number(v) > 0;
const cidr = (v: string) => isIPRange(v, 4) || isIPRange(v, 6);
const port = (v: string) => /^\d+$/.test(v) && Number(v) >= 1 && Number(v) <= 65535;

export const RULE_TYPES: readonly RuleType[] = [
  { name: "DOMAIN", example: "example.com" },
  { name: "DOMAIN-SUFFIX", example: "example.com" },
  { name: "DOMAIN-KEYWORD", example: "example" },
  { name: "DOMAIN-REGEX", example: "example.*" },
  { name: "GEOSITE", example: "youtube" },
  { name: "GEOIP", example: "CN", noResolve: true },
  { name: "SRC-GEOIP", example: "CN" },
  { name: "IP-ASN", example: "13335", noResolve: true, check: nonZeroNumber },
  { name: "SRC-IP-ASN", example: "9808", check: nonZeroNumber },
  { name: "IP-CIDR", example: "127.0.0.0/8", noResolve: true, check: cidr },
  { name: "IP-CIDR6", example: "2620:0:2d0:200::7/32", noResolve: true, check: cidr },
  { name: "SRC-IP-CIDR", example: "192.168.1.201/32", check: cidr },
  { name: "IP-SUFFIX", example: "8.8.8.8/24", noResolve: true, check: cidr },
  { name: "SRC-IP-SUFFIX", example: "192.168.1.201/8", check: cidr },
  { name: "SRC-PORT", example: "7777", check: port },
  { name: "DST-PORT", example: "80", check: port },
  { name: "IN-PORT", example: "7897", check: port },
  { name: "DSCP", example: "4" },
  { name: "PROCESS-NAME", example: "chrome.exe" },
  { name: "PROCESS-PATH", example: "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe" },
  { name: "PROCESS-NAME-REGEX", example: ".*telegram.*" },
  { name: "PROCESS-PATH-REGEX", example: "(?i).*Application\\chrome.*" },
  { name: "NETWORK", example: "udp", check: (v) => v === "tcp" || v === "udp" },
  { name: "UID", example: "1001", check: nonZeroNumber },
  { name: "IN-TYPE", example: "SOCKS/HTTP" },
  { name: "IN-USER", example: "mihomo" },
  { name: "IN-NAME", example: "ss" },
  { name: "SUB-RULE", example: "(NETWORK,tcp)" },
  { name: "RULE-SET", example: "providername", noResolve: true },
  { name: "AND", example: "((DOMAIN,baidu.com),(NETWORK,UDP))" },
  { name: "OR", example: "((NETWORK,UDP),(DOMAIN,baidu.com))" },
  { name: "NOT", example: "((DOMAIN,baidu.com))" },
  { name: "MATCH" },
];

export const BUILTIN_POLICIES = ["DIRECT", "REJECT", "REJECT-DROP", "PASS"] as const;

export type RuleCheck = { ok: true; rule: string } | { ok: false; error: "required" | "invalid" };

// The rule line of the form's fields, or why it is refused.
export function buildRule(typeName: string, content: string, policy: string, noResolve: boolean): RuleCheck {
  const type = RULE_TYPES.find((t) => t.name === typeName);
  if (!type) return { ok: false, error: "invalid" };
  if (type.name === "MATCH") return { ok: true, rule: `MATCH,${policy}` };
  const value = content.trim();
  if (value === "") return { ok: false, error: "required" };
  if (type.check && !type.check(value)) return { ok: false, error: "invalid" };
  return { ok: true, rule: `${type.name},${value},${policy}${type.noResolve && noResolve ? ",no-resolve" : ""}` };
}
