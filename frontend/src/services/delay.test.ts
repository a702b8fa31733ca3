import { describe, expect, it } from "vitest";

import {
  CACHE_TTL_MS,
  compareDelays,
  DELAY_FAILED,
  DELAY_TESTING,
  DelayManager,
  delayColor,
  delayText,
  shownDelay,
  type DelayDeps,
  type MeasuredNode,
} from "./delay";

function manager(measure: DelayDeps["measure"], clock = { now: 0 }) {
  return new DelayManager({
    measure,
    now: () => clock.now,
    sleep: (ms) => new Promise((r) => setTimeout(r, Math.min(ms, 5))),
    random: () => 0.5,
    schedule: (run) => setTimeout(run, 0),
  });
}

describe("delay values", () => {
  it.each([
    [-2, "testing", "text"],
    [-1, "-", "text"],
    [Number.NaN, "-", "text"],
    [0, "Timeout", "error"],
    [10000, "Timeout", "error"],
    [100001, "Error", "error"],
    [DELAY_FAILED, "Error", "error"],
    [120, "120", "success"],
    [250, "250", "primary"],
    [400, "400", "warning"],
  ])("%s shows %s in %s", (delay, text, colour) => {
    expect(delayText(delay)).toBe(text);
    expect(delayColor(delay)).toBe(colour);
  });

  it("orders measured, timeout, error, testing, untested", () => {
    const sorted = [-1, DELAY_TESTING, DELAY_FAILED, 0, 300, 20].sort((a, b) => compareDelays(a, b));
    expect(sorted).toEqual([20, 300, 0, DELAY_FAILED, DELAY_TESTING, -1]);
  });

  it.each([
    [undefined, [], -1],
    [undefined, [{ delay: 80 }, { delay: 0 }], DELAY_FAILED],
    [undefined, [{ delay: 90 }], 90],
    [DELAY_TESTING, [{ delay: 90 }], DELAY_TESTING],
    [-1, [{ delay: 90 }], 90],
    [45, [{ delay: 90 }], 45],
  ])("cached %s with history %j shows %s", (cached, history, shown) => {
    expect(shownDelay(cached, history)).toBe(shown);
  });
});

describe("delay manager", () => {
  it("drops a measurement older than 30 minutes on read", () => {
    const clock = { now: 1000 };
    const m = manager(async () => 1, clock);
    m.set("G", "a", 120);
    clock.now += CACHE_TTL_MS - 1;
    expect(m.get("G", "a")).toBe(120);
    clock.now += 60 * 1000 + 1;
    expect(m.get("G", "a")).toBeUndefined();
    expect(shownDelay(m.get("G", "a"), [])).toBe(-1);
  });

  it("keeps a group's test address only when it is http(s) with a host", () => {
    const m = manager(async () => 1);
    m.setUrl("G", "https://example.com/204");
    expect(m.getUrl("G")).toBe("https://example.com/204");
    for (const bad of ["ftp://example.com", "http://", "not a url", ""]) {
      m.setUrl("G", bad);
      expect(m.getUrl("G")).toBeUndefined();
    }
  });

  it("retries a timed-out node once, tells the caller, and stores an error as failed", async () => {
    const tries: string[] = [];
    let told = 0;
    const m = manager(async (node) => {
      tries.push(node.name);
      if (node.name === "bad") throw new Error("503");
      return node.name === "slow" ? 0 : 42;
    });
    expect(await m.checkDelay({ name: "slow" }, "G", 1000, () => told++)).toBe(0);
    expect(tries).toEqual(["slow", "slow"]);
    expect(told).toBe(1);
    expect(await m.checkDelay({ name: "bad" }, "G")).toBe(DELAY_FAILED);
    expect(m.get("G", "bad")).toBe(DELAY_FAILED);
    expect(await m.checkDelay({ name: "ok" }, "G")).toBe(42);
  });

  it("a call losing the race against the timeout counts as 0", async () => {
    const m = manager(() => new Promise<number>(() => undefined));
    expect(await m.checkDelay({ name: "stalled" }, "G", 30)).toBe(0);
  });

  it("checks 50 nodes with at most 10 at once, every node ending with a value, group told once", async () => {
    let active = 0;
    let peak = 0;
    const m = manager(async (node: MeasuredNode) => {
      active++;
      peak = Math.max(peak, active);
      await new Promise((r) => setTimeout(r, 3));
      active--;
      return node.name.endsWith("7") ? 0 : 10 + Number(node.name.slice(1));
    });
    let groupHeard = 0;
    m.listenGroup("G", () => groupHeard++);
    const nodes = Array.from({ length: 50 }, (_, i) => ({ name: `n${i}` }));
    await m.checkListDelay(nodes, "G", 200);
    await new Promise((r) => setTimeout(r, 10));
    expect(peak).toBeLessThanOrEqual(10);
    expect(peak).toBeGreaterThan(1);
    for (const n of nodes) expect(m.get("G", n.name)).toBeGreaterThanOrEqual(0);
    expect(groupHeard).toBe(1);
  });
});
