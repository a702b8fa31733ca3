import { describe, expect, it } from "vitest";

import { TrafficHistory } from "./traffic-history";

const MINUTE = 60_000;

describe("traffic history", () => {
  it("averages every five points and keeps raw points for ten minutes only", () => {
    const history = new TrafficHistory();
    const start = 1_000_000_000;
    for (let i = 0; i < 15 * 60; i++) history.append({ up: i, down: 2 * i, timestamp: start + i * 1000 });
    const now = start + 15 * 60 * 1000;
    const short = history.snapshot(10, now);
    expect(short.points[0].timestamp).toBeGreaterThanOrEqual(now - 10 * MINUTE);
    expect(short.sizes.raw).toBeLessThanOrEqual(10 * 60 + 1);
    expect(short.sizes.compressed).toBe(180);
    expect(short.sizes.queue).toBe(0);

    const long = history.snapshot(60, now);
    expect(long.points[0]).toEqual({ up: 2, down: 4, timestamp: start + 2000 });
    expect(long.points.length).toBeGreaterThan(short.points.length);
    expect(long.points.every((p, i, all) => i === 0 || all[i - 1].timestamp <= p.timestamp)).toBe(true);
  });

  it("drops averaged points older than an hour", () => {
    const history = new TrafficHistory();
    for (let i = 0; i < 70 * 60; i++) history.append({ up: 1, down: 1, timestamp: i * 1000 });
    const snapshot = history.snapshot(60, 70 * 60 * 1000);
    expect(snapshot.sizes.compressed).toBeLessThanOrEqual(60 * 12 + 1);
    expect(snapshot.points[0].timestamp).toBeGreaterThanOrEqual(10 * MINUTE - 5000);
  });
});
