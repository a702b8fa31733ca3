import { describe, expect, it } from "vitest";

import type { ProxyViewV1 } from "../../bindings/commands";
import {
  chainConnected,
  columnCount,
  currentMember,
  filterNodes,
  firstCharacter,
  groupTestUrl,
  headState,
  policyColor,
  providerUsage,
  resolveMembers,
  shownGroups,
  sortNodes,
  standaloneNodes,
} from "./view";

const caps = { udp: false, xudp: false, tfo: false, mptcp: false, smux: false };
const node = (id: string, name: string, provider?: string) => ({
  recordId: id,
  name,
  type: "Shadowsocks",
  history: [],
  source: provider ? ({ kind: "provider", providerName: provider, proxyName: name } as const) : ({ kind: "core", proxyName: name } as const),
  ...caps,
});
const group = (name: string, members: ProxyViewV1["groups"][number]["members"], now?: string, hidden = false) => ({
  name,
  type: "Selector",
  now,
  hidden,
  history: [],
  members,
  ...caps,
});

const VIEW: ProxyViewV1 = {
  schemaVersion: 1,
  orderSource: "runtime",
  providerState: "ready",
  global: group("GLOBAL", [{ kind: "group", name: "Auto" }, { kind: "node", name: "a", recordId: "r1" }], "Auto"),
  direct: "DIRECT",
  groups: [
    group("Auto", [
      { kind: "node", name: "a", recordId: "r1" },
      { kind: "node", name: "a", recordId: "r1" },
      { kind: "node", name: "p", recordId: "r2" },
      { kind: "unresolved", name: "gone", reason: "missing" },
    ], "p"),
    group("Hidden", [], undefined, true),
  ],
  records: { r1: node("r1", "a"), r2: node("r2", "p", "sub") },
  standalone: ["r1"],
  providers: [],
};

describe("proxy view", () => {
  it("resolves members with occurrences, unresolved ones and the current member", () => {
    const members = resolveMembers(VIEW, VIEW.groups[0]);
    expect(members.map((m) => [m.kind, m.name, m.occurrence])).toEqual([
      ["node", "a", 0],
      ["node", "a", 1],
      ["node", "p", 0],
      ["unresolved", "gone", 0],
    ]);
    expect(currentMember(VIEW, VIEW.groups[0])?.name).toBe("p");
    expect(() => resolveMembers(VIEW, group("X", [{ kind: "node", name: "z", recordId: "nope" }]))).toThrow(
      "Proxy view record not found: nope",
    );
    expect(() => resolveMembers(VIEW, group("X", [{ kind: "group", name: "Nope" }]))).toThrow("Proxy view group not found: Nope");
  });

  it.each([
    ["rule", ["Auto"]],
    ["global", ["GLOBAL", "Auto"]],
    ["direct", []],
  ] as const)("%s mode shows %j", (mode, names) => {
    expect(shownGroups(VIEW, mode).map((g) => g.name)).toEqual(names);
  });

  it("maps runtime proxies through the standalone records", () => {
    expect(standaloneNodes(VIEW, ["a", "missing"]).map((n) => n.name)).toEqual(["a"]);
    expect(standaloneNodes({ ...VIEW, global: null }, ["a"])).toEqual([]);
  });

  it.each([
    [3, 500, 3],
    [0, 2000, 5],
    [null, 1921, 5],
    [null, 1451, 4],
    [null, 1025, 3],
    [null, 600, 2],
    [null, 599, 1],
    [6, 940, 2],
  ])("column setting %s at %s px gives %s", (setting, width, count) => {
    expect(columnCount(setting, width)).toBe(count);
  });
});

const nodes = [
  { name: "HK-01", type: "Shadowsocks", delay: 80 },
  { name: "hk-02", type: "Vmess", delay: 3000 },
  { name: "US", type: "Trojan", delay: 12000 },
  { name: "JP", type: "Vmess", delay: 1000000 },
  { name: "SG", type: "Vmess", delay: -1 },
  { name: "KR", type: "Vmess", delay: -2 },
];
const none = { matchCase: false, matchWholeWord: false, useRegularExpression: false };

describe("filter and sort", () => {
  it.each([
    ["delay<100", ["HK-01"]],
    ["delay>3000", ["hk-02", "US", "JP"]],
    ["delay=80", ["HK-01"]],
    ["DELAY=timeout", ["hk-02", "US"]],
    ["delay=error", ["JP"]],
    ["type=vmess", ["hk-02", "JP", "SG", "KR"]],
    ["hk", ["HK-01", "hk-02"]],
    ["  ", ["HK-01", "hk-02", "US", "JP", "SG", "KR"]],
  ])("%s keeps %j", (expression, names) => {
    expect(filterNodes(nodes, expression, none).map((n) => n.name)).toEqual(names);
  });

  it("applies the search options and an invalid pattern shows nothing", () => {
    expect(filterNodes(nodes, "hk", { ...none, matchCase: true }).map((n) => n.name)).toEqual(["hk-02"]);
    expect(filterNodes(nodes, "^(HK|US)", { ...none, useRegularExpression: true }).map((n) => n.name)).toEqual(["HK-01", "hk-02", "US"]);
    expect(filterNodes(nodes, "([", { ...none, useRegularExpression: true })).toEqual([]);
  });

  it.each([
    [0, ["HK-01", "hk-02", "US", "JP", "SG", "KR"]],
    [1, ["HK-01", "hk-02", "US", "JP", "KR", "SG"]],
    [2, ["HK-01", "hk-02", "JP", "KR", "SG", "US"]],
  ] as const)("sort %s", (sort, names) => {
    expect(sortNodes(nodes, sort, 20000).map((n) => n.name)).toEqual(names);
  });
});

describe("test address of a group", () => {
  const withUrl = { ...group("G", []), testUrl: "http://group.example/204" };
  it.each([
    [{ testUrl: " http://head.example/ " }, withUrl, "http://default.example", "http://head.example/"],
    [{ testUrl: "  " }, withUrl, "http://default.example", "http://group.example/204"],
    [{}, group("G", []), "http://default.example", "http://default.example"],
    [{}, group("G", []), null, undefined],
  ])("header %j, group and setting %s give %s", (head, g, fallback, url) => {
    expect(groupTestUrl(headState({ G: head }, "G"), g, fallback)).toBe(url);
  });
});

describe("chain, providers and policies", () => {
  it.each([
    [["a", "b"], "b", undefined, true],
    [["a", "b"], null, "b", true],
    [["a"], null, "a", false],
    [["a"], "a", undefined, true],
    [[], "a", "a", false],
    [["a", "b"], "a", "a", false],
  ])("chain %j, stored exit %s, group now %s: connected %s", (chain, exit, now, connected) => {
    expect(chainConnected(chain, exit, now)).toBe(connected);
  });

  it.each([
    [{ upload: 0, download: 0, total: 0 }, 0],
    [{ upload: 10, download: 40, total: 100 }, 51],
    [{ upload: 100, download: 0, total: 100 }, 100],
  ])("usage %j is %s %%", (info, percent) => {
    expect(providerUsage(info)).toBe(percent);
  });

  it.each([
    ["REJECT", "error"],
    ["REJECT-DROP", "error"],
    ["DIRECT", "text"],
    ["A", "primary"],
    ["B", "secondary"],
    ["C", "info"],
    ["D", "warning"],
    ["E", "success"],
  ])("policy %s in %s", (policy, colour) => {
    expect(policyColor(policy)).toBe(colour);
  });
});

describe("navigator marks", () => {
  it.each([
    ["🇺🇸 United States", "🇺🇸"],
    ["🇭🇰 Hong Kong", "🇭🇰"],
    ["👨‍👩‍👧 Family", "👨‍👩‍👧"],
    ["Service", "S"],
    ["节点选择", "节"],
    ["", ""],
  ])("%s is marked %s", (name, mark) => {
    expect(firstCharacter(name)).toBe(mark);
  });
});
