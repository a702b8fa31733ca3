import { describe, expect, it } from "vitest";

import { pointAt, sizeLabel, timeLabel, timeTicks, verticalRange, visiblePoints } from "./traffic-graph";

const at = (values: [number, number][]) => values.map(([up, down], i) => ({ up, down, timestamp: 1700000000000 + i * 1000 }));

describe("traffic graph", () => {
  it.each<[[number, number][], { bottom: number; top: number }]>([
    [[], { bottom: 0, top: 1024 }],
    [[[0, 0], [0, 0]], { bottom: 0, top: 1024 }],
    [[[500, 500], [500, 500]], { bottom: 0, top: 600 }],
    [[[100, 1100], [600, 200]], { bottom: 0, top: 1200 }],
    [[[1000, 2000], [3000, 1500]], { bottom: 800, top: 3200 }],
  ])("points %j span %j", (values, range) => {
    expect(verticalRange(at(values))).toEqual(range);
  });

  it.each([
    [512, "512.0 B"],
    [1536, "1.5 KB"],
    [5 * 1024 * 1024, "5.0 MB"],
    [3 * 1024 * 1024 * 1024, "3072.0 MB"],
  ])("%s bytes label as %s", (bytes, label) => {
    expect(sizeLabel(bytes)).toBe(label);
  });

  it("draws at most 300 points, the first and the newest among them", () => {
    const many = at(Array.from({ length: 3000 }, (_, i) => [i, i] as [number, number]));
    const shown = visiblePoints(many);
    expect(shown).toHaveLength(300);
    expect(shown[0]).toBe(many[0]);
    expect(shown.at(-1)).toBe(many.at(-1));
    expect(visiblePoints(many.slice(0, 10))).toEqual(many.slice(0, 10));
  });

  it("labels times as mm:ss for one minute and HH:mm otherwise, six, six and eight of them", () => {
    const points = at(Array.from({ length: 600 }, () => [1, 1] as [number, number]));
    expect(timeTicks(points, 1)).toHaveLength(6);
    expect(timeTicks(points, 5)).toHaveLength(6);
    expect(timeTicks(points, 10)).toHaveLength(8);
    expect(timeTicks(points, 10)[7]).toBe(points.at(-1)!.timestamp);
    expect(timeTicks(at([[1, 1]]), 10)).toEqual([1700000000000]);
    const ts = new Date(2024, 0, 2, 13, 4, 5).getTime();
    expect(timeLabel(ts, 1)).toBe("04:05");
    expect(timeLabel(ts, 5)).toBe("13:04");
  });

  it("the pointer picks the nearest point", () => {
    const points = at([[1, 1], [2, 2], [3, 3]]);
    expect(pointAt(points, 0.1)?.up).toBe(1);
    expect(pointAt(points, 0.6)?.up).toBe(2);
    expect(pointAt(points, 2)?.up).toBe(3);
    expect(pointAt([], 0.5)).toBeUndefined();
  });
});
