import { describe, expect, it } from "vitest";
import { parse } from "yaml";

import type { Connection } from "../../services/core-streams";
import {
  canHide, candidates, columnOrder, nextSort, readRulesItem, rootDomain, sortConnections, validCidr, validSuffix, writeRule,
} from "./logic";

const conn = (id: string, over: Partial<Connection["metadata"]> = {}, download = 0): Connection => ({
  id,
  metadata: {
    network: "tcp", type: "HTTPS", host: "", sourceIP: "127.0.0.1", sourcePort: "50000", destinationPort: "443",
    destinationIP: "", remoteDestination: "", process: "", processPath: "", ...over,
  },
  upload: 0, download, start: "2025-01-01T00:00:00Z", rule: "", rulePayload: "", chains: [], curUpload: 0, curDownload: 0,
});

describe("quick rule checks", () => {
  it.each([
    ["y.z", "x.y.z", true],
    ["x.y.z", "x.y.z", true],
    ["Y.Z.", "x.y.z", true],
    ["z", "x.y.z", false],
    ["a.y.z", "x.y.z", false],
    ["xy.z", "x.y.z", false],
    ["y..z", "x.y.z", false],
  ])("suffix %s for host %s: %s", (value, host, ok) => expect(validSuffix(value, host)).toBe(ok));

  it.each([
    ["10.0.0.1/32", true], ["10.0.0.0/0", true], ["10.0.0.1/33", false], ["10.0.0.1/08", false], ["10.0.0.1", false],
    ["::1/128", true], ["::1/129", false], ["fe80::1%eth0/64", false], ["host/24", false], ["10.0.0.1/", false],
  ])("prefix %s: %s", (value, ok) => expect(validCidr(value)).toBe(ok));

  it("offers the kinds a connection has data for", () => {
    expect(candidates(conn("a", { host: "a.example.com", destinationIP: "::1", processPath: "/usr/bin/curl", process: "curl" }))).toEqual({
      domain: { kind: "domain", type: "DOMAIN", value: "a.example.com" },
      process: { kind: "process", type: "PROCESS-PATH", value: "/usr/bin/curl" },
      source: { kind: "source", type: "SRC-IP-CIDR", value: "127.0.0.1/32" },
      destination: { kind: "destination", type: "IP-CIDR6", value: "::1/128" },
    });
    expect(Object.keys(candidates(conn("b", { host: "10.1.1.1", sourceIP: "", process: "node" })))).toEqual(["process"]);
    expect(rootDomain("a.b.example.co.uk")).toBe("example.co.uk");
    expect(rootDomain("example.com")).toBeUndefined();
  });
});

describe("rules item rewrite", () => {
  it("rewrites an IP-CIDR no-resolve rule in place with the new policy, drops later matches, keeps other keys", () => {
    const text = [
      "prepend:",
      "  - DOMAIN,a.com,DIRECT",
      "  - IP-CIDR,127.0.0.1/32,DIRECT,no-resolve",
      "append:",
      "  - IP-CIDR,127.0.0.1/32,REJECT",
      "delete: []",
      "extra: {keep: 1}",
      "",
    ].join("\n");
    const out = writeRule(readRulesItem(text), "IP-CIDR", "127.0.0.1/32", "Proxy");
    expect(parse(out)).toEqual({
      prepend: ["DOMAIN,a.com,DIRECT", "IP-CIDR,127.0.0.1/32,Proxy,no-resolve"],
      append: [],
      delete: [],
      extra: { keep: 1 },
    });
    expect(out).toContain('"IP-CIDR,127.0.0.1/32,Proxy,no-resolve"');
  });

  it("puts a new rule first in prepend; domains match without case", () => {
    const item = readRulesItem("prepend:\n  - DOMAIN,b.com,DIRECT\n");
    expect(parse(writeRule(item, "DOMAIN-SUFFIX", "x.com", "REJECT")).prepend).toEqual(["DOMAIN-SUFFIX,x.com,REJECT", "DOMAIN,b.com,DIRECT"]);
    expect(parse(writeRule(item, "DOMAIN", "B.COM", "Proxy")).prepend).toEqual(["DOMAIN,B.COM,Proxy"]);
    expect(parse(writeRule(readRulesItem(""), "DOMAIN", "a", "DIRECT"))).toEqual({ prepend: ["DOMAIN,a,DIRECT"] });
  });

  it.each([
    ["a: 1\n---\nb: 2\n", "connections.rule.errors.singleDocument"],
    ["- a\n", "connections.rule.errors.mapping"],
    ["prepend: [1, 2]\n", "connections.rule.errors.invalidList"],
    ["delete: x\n", "connections.rule.errors.invalidList"],
  ])("refuses %j", (text, key) => expect(() => readRulesItem(text)).toThrow(key));
});

describe("table", () => {
  it("sorts numbers by value and text by text, then restores the stream order", () => {
    const list = [conn("a", { host: "b.com" }, 10), conn("b", { host: "a.com" }, 900), conn("c", { host: "c.com" }, 100)];
    let state = nextSort(null, "download");
    expect(sortConnections(list, state).map((c) => c.id)).toEqual(["a", "c", "b"]);
    state = nextSort(state, "download");
    expect(sortConnections(list, state).map((c) => c.id)).toEqual(["b", "c", "a"]);
    state = nextSort(state, "download");
    expect(state).toBeNull();
    expect(sortConnections(list, state).map((c) => c.id)).toEqual(["a", "b", "c"]);
    expect(sortConnections(list, nextSort(null, "host")).map((c) => c.id)).toEqual(["b", "a", "c"]);
  });

  it("keeps the last visible column and the stored order", () => {
    const allButHost = Object.fromEntries(["download", "upload", "dlSpeed", "ulSpeed", "chains", "rule", "process", "time", "source", "destination", "type"].map((f) => [f, false]));
    expect(canHide("host", allButHost)).toBe(false);
    expect(canHide("host", { ...allButHost, type: true })).toBe(true);
    expect(columnOrder(["type", "bogus", "host", "type"]).slice(0, 3)).toEqual(["type", "host", "download"]);
  });
});
