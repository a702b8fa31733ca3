import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { Rule } from "../bindings/mihomo";
import { CORE_QUERY } from "../services/cache";
import { countRules, readRuleCounts, recentRulesRead } from "./rules-read";

const rule = (type: string, proxy: string, payload = ""): Rule => ({ type, index: 0, payload, proxy, size: -1 }) as Rule;

// A scripted page bridge answering the core's rules as the client passes them on.
let reads: number;
let core: Rule[];

beforeEach(() => {
  vi.useFakeTimers();
  reads = 0;
  core = [];
  (globalThis as unknown as { window: unknown }).window = {
    __QUENOR_IPC__: {
      async invoke(cmd: string) {
        if (cmd !== "plugin:mihomo|get_rules") throw new Error(`unexpected command ${cmd}`);
        reads += 1;
        return JSON.parse(JSON.stringify({ rules: core }));
      },
    },
  };
});

afterEach(() => {
  vi.useRealTimers();
  delete (globalThis as unknown as { window?: unknown }).window;
});

describe("rule counts", () => {
  it.each([
    ["no rules", [], 0, [], undefined],
    ["targets and the Match rule", [rule("DomainSuffix", "Media", "a.com"), rule("DomainSuffix", "Media", "b.com"), rule("IPCIDR", "LB"), rule("Match", "Proxy")], 4, [["Media", 2], ["LB", 1], ["Proxy", 1]], "Proxy"],
    ["rule sets count once each", [rule("RuleSet", "Media", "streaming"), rule("GeoIP", "DIRECT", "CN"), rule("Match", "DIRECT")], 3, [["Media", 1], ["DIRECT", 2]], "DIRECT"],
    ["the last Match rule is the default", [rule("Match", "A"), rule("Match", "B")], 2, [["A", 1], ["B", 1]], "B"],
  ] as const)("%s", (_name, rules, total, byTarget, matchTarget) => {
    const counts = countRules(rules);
    expect(counts.total).toBe(total);
    expect([...counts.byTarget]).toEqual(byTarget);
    expect(counts.matchTarget).toBe(matchTarget);
  });

  it("keeps the counts of the core's answer and not its list", async () => {
    core = [rule("DomainSuffix", "Media", "a.com"), rule("DomainKeyword", "Media", "b"), rule("Match", "Proxy")];
    const counts = await readRuleCounts();
    expect(Object.keys(counts).sort()).toEqual(["byTarget", "matchTarget", "total"]);
    expect(counts).toEqual({ total: 3, byTarget: new Map([["Media", 2], ["Proxy", 1]]), matchTarget: "Proxy" });
    // A read within the deduping interval takes that answer; past it, nothing holds the list.
    expect(recentRulesRead()).toBeDefined();
    await readRuleCounts();
    expect(reads).toBe(1);
    vi.advanceTimersByTime(CORE_QUERY.dedupingInterval ?? 0);
    expect(recentRulesRead()).toBeUndefined();
    core = [rule("Match", "DIRECT")];
    expect(await readRuleCounts()).toEqual({ total: 1, byTarget: new Map([["DIRECT", 1]]), matchTarget: "DIRECT" });
    expect(reads).toBe(2);
  });
});
