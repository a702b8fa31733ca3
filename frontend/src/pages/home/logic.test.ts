import { describe, expect, it } from "vitest";

import type { ProxyViewV1 } from "../../bindings/commands";
import type { RuleCounts } from "../../providers/rules-read";
import { inlineIconSource } from "../../services/icon-cache";
import {
  cardDialogKey,
  cardVisibility,
  chooseGroup,
  currentMode,
  defaultTestList,
  delayWord,
  groupCandidates,
  ipProxyHost,
  LatestWriter,
  mixedPort,
  profileSource,
  requestedGroup,
  shownCards,
  systemProxyOn,
  testItemProblem,
  uptimeText,
  usedPercent,
  withTestItem,
} from "./logic";

const S = "home.components.currentProxy.status.";

describe("home cards", () => {
  it("shows every card but info in table order without home_cards, and hides an unticked one", () => {
    expect(shownCards(null)).toEqual(["profile", "proxy", "network", "mode", "traffic", "test", "ip", "clashinfo", "systeminfo"]);
    expect(shownCards({ traffic: false, info: true, bogus: false })).toEqual(["profile", "proxy", "network", "mode", "test", "ip", "clashinfo", "systeminfo"]);
    expect(cardDialogKey(cardVisibility({ ip: false }))).toContain("ip:0");
  });

  it.each([
    [undefined, "notInitialized"],
    [-2, "testing"],
    [-1, "notTested"],
    [100001, "error"],
    [0, "timeout"],
    [10000, "timeout"],
    [500, "high"],
    [300, "moderate"],
    [200, "good"],
    [199, "excellent"],
  ])("delay %s reads %s", (delay, word) => {
    expect(delayWord(delay)).toBe(S + word);
  });

  it.each([
    [{ mixedPort: 7000 }, { "mixed-port": 7001 }, 7002, { mixed_port: 7003 }, 7000],
    [{ mixedPort: 0 }, { "mixed-port": 7001 }, 7002, undefined, 7001],
    [undefined, null, 70000, { mixed_port: 7003 }, 7003],
    [undefined, null, null, undefined, 7897],
  ])("mixed port from %j %j %s %j is %s", (core, runtime, setting, info, port) => {
    expect(mixedPort(core, runtime, { kestrin_mixed_port: setting }, info)).toBe(port);
  });

  it("the system-proxy indicator compares the server or the PAC address", () => {
    expect(systemProxyOn({}, 7897, { enable: true, server: "127.0.0.1:7897" }, undefined, 33331)).toBe(true);
    expect(systemProxyOn({}, 7897, { enable: true, server: "127.0.0.1:7898" }, undefined, 33331)).toBe(false);
    expect(systemProxyOn({ proxy_auto_config: true, proxy_host: "localhost" }, 7897, undefined, { enable: true, url: "http://localhost:33331/commands/pac" }, 33331)).toBe(true);
  });

  it("the mode comes from the core, then the saved mode, then the runtime", () => {
    expect(currentMode("Global", "rule", "direct")).toBe("global");
    expect(currentMode(undefined, "direct", "rule")).toBe("direct");
    expect(currentMode("x", null, "RULE")).toBe("rule");
    expect(currentMode(undefined, null, undefined)).toBeUndefined();
  });

  it("profile usage, source and uptime", () => {
    expect(usedPercent(10, 0)).toBe(0);
    expect(usedPercent(50, 200)).toBe(25);
    expect(usedPercent(500, 200)).toBe(100);
    expect(profileSource("https://sub.example.com:8443/a?b")).toBe("sub.example.com:8443");
    expect(profileSource("file:///x")).toBe("local");
    expect(uptimeText(3723000)).toBe("1:02:03");
  });

  it("an absent test_list gets four items with inline SVG logos shown as images", () => {
    const list = defaultTestList();
    expect(list).toHaveLength(4);
    for (const item of list) {
      expect(item.uid).toMatch(/^[A-Za-z0-9_-]{21}$/);
      expect(item.url).toMatch(/^https:\/\//);
      expect(inlineIconSource(item.icon)).toMatch(/^data:image\/svg\+xml/);
    }
    expect(inlineIconSource("<b>x</b>")).toBeUndefined();
    expect(inlineIconSource("javascript:alert(1)")).toBeUndefined();
  });

  it.each<[{ uid: string | null; name: string; icon: string; url: string }, boolean, string | undefined]>([
    [{ uid: null, name: " ", icon: "", url: "https://a.example" }, false, "nameRequired"],
    [{ uid: null, name: "A", icon: "", url: "" }, false, "urlRequired"],
    [{ uid: null, name: "A", icon: "", url: "https://a.example" }, true, "uidMissing"],
    [{ uid: null, name: "A", icon: "", url: "https://a.example" }, false, undefined],
    [{ uid: "u1", name: "A", icon: "", url: "https://a.example" }, true, undefined],
  ])("the test item %j (editing %s) is refused with %s", (draft, editing, problem) => {
    expect(testItemProblem(draft, editing)).toBe(problem && `home.components.test.errors.${problem}`);
  });

  it("a new test item is appended with a fresh uid, an edited one keeps its place", () => {
    const list = [{ uid: "u1", name: "One", icon: null, url: "https://one.example" }, { uid: "u2", name: "Two", icon: null, url: "https://two.example" }];
    const added = withTestItem(list, { uid: null, name: " Three ", icon: "", url: " https://three.example " }, false);
    expect(added.slice(0, 2)).toEqual(list);
    expect(added[2]).toMatchObject({ name: "Three", url: "https://three.example", icon: "" });
    expect(added[2].uid).toMatch(/^[A-Za-z0-9_-]{21}$/);
    expect(withTestItem(list, { uid: "u1", name: "Uno", icon: "<svg/>", url: "https://uno.example" }, true)).toEqual([
      { uid: "u1", name: "Uno", icon: "<svg/>", url: "https://uno.example" },
      list[1],
    ]);
  });

  it.each([
    [{ allowLan: false, bindAddress: "10.0.0.2" }, "127.0.0.1"],
    [{ allowLan: true, bindAddress: "*" }, "127.0.0.1"],
    [{ allowLan: true, bindAddress: "10.0.0.2" }, "10.0.0.2"],
    [{ allowLan: true, bindAddress: "::" }, "[::1]"],
    [{ allowLan: true, bindAddress: "fe80::1" }, "[fe80::1]"],
  ])("IP lookup host for %j is %s", (core, host) => {
    expect(ipProxyHost(core)).toBe(host);
  });
});

const caps = { udp: false, xudp: false, tfo: false, mptcp: false, smux: false };
const g = (name: string, type = "Selector") => ({ name, type, history: [], members: [], ...caps });
const view = (groups: ReturnType<typeof g>[]): ProxyViewV1 => ({
  schemaVersion: 1, orderSource: "runtime", providerState: "ready", global: g("GLOBAL"), direct: "DIRECT", groups, records: {}, standalone: [], providers: [],
});

const counts = (byTarget: Record<string, number>, matchTarget?: string): RuleCounts => ({
  total: Object.values(byTarget).reduce((a, b) => a + b, 0),
  byTarget: new Map(Object.entries(byTarget)),
  matchTarget,
});

describe("current node card groups", () => {
  const v = view([g("Proxy"), g("Auto", "URLTest"), g("LB", "LoadBalance"), g("Media")]);
  it("takes the groups the rules target, marks the MATCH target default and falls back to the view's groups", () => {
    const rules = counts({ Media: 2, LB: 1, Proxy: 1 }, "Proxy");
    const candidates = groupCandidates(v, rules);
    expect(candidates.map((c) => [c.group.name, c.rules, c.isDefault])).toEqual([
      ["Proxy", 1, true],
      ["Media", 2, false],
    ]);
    expect(chooseGroup(candidates, undefined, undefined)?.group.name).toBe("Proxy");
    expect(chooseGroup(candidates, undefined, "Media")?.group.name).toBe("Media");
    expect(chooseGroup(candidates, "Proxy", "Media")?.group.name).toBe("Proxy");
    expect(chooseGroup(candidates.map((c) => ({ ...c, isDefault: false })), undefined, "gone")?.group.name).toBe("Media");
    expect(groupCandidates(v, counts({ DIRECT: 1 }, "DIRECT")).map((c) => [c.group.name, c.rules])).toEqual([
      ["Proxy", 0],
      ["Auto", 0],
      ["Media", 0],
    ]);
    expect(groupCandidates(v, counts({}))).toHaveLength(3);
  });
});

describe("current node card reads", () => {
  const guess = { chosen: "Chosen", stored: "Stored", matchTarget: "Default" };
  it.each([
    ["direct", "Proxy", guess, undefined],
    ["rule", "Proxy", guess, "Proxy"],
    ["global", "GLOBAL", guess, "GLOBAL"],
    ["global", undefined, guess, "GLOBAL"],
    ["rule", undefined, guess, "Chosen"],
    ["rule", undefined, { ...guess, chosen: undefined }, "Stored"],
    ["rule", undefined, { chosen: undefined, stored: undefined, matchTarget: "Default" }, "Default"],
    ["rule", undefined, { chosen: undefined, stored: undefined, matchTarget: undefined }, undefined],
  ])("in %s mode with %s shown and the guesses %j the card asks for %s", (mode, shown, g, want) => {
    expect(requestedGroup(mode, shown, g)).toBe(want);
  });
});

describe("switch writes", () => {
  it("three quick requests write at most two values, the last final", async () => {
    const written: boolean[] = [];
    const writer = new LatestWriter<boolean>(async (v) => {
      written.push(v);
      await new Promise((r) => setTimeout(r, 5));
    }, () => undefined);
    await Promise.all([writer.request(true), writer.request(false), writer.request(true)]);
    await new Promise((r) => setTimeout(r, 20));
    expect(written.length).toBeLessThanOrEqual(2);
    expect(written[written.length - 1]).toBe(true);
  });
});
