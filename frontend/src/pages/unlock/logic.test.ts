import { describe, expect, it } from "vitest";

import { mergeStored, statusColor, withStored, type UnlockItem } from "./logic";

const item = (name: string, status: string, region: string | null = null, check_time: string | null = null): UnlockItem => ({ name, status, region, check_time });

describe("unlock results", () => {
  it("merges stored entries by trimmed lower-case name", () => {
    const merged = mergeStored([
      item("Netflix", "Yes", "US", null),
      item(" netflix ", "Pending", null, "2025-01-01 00:00:00"),
      item("Disney+", "No", null, "2025-01-01 00:00:00"),
      item("disney+", "Yes", "JP", null),
      item("Bilibili", "Pending", "CN"),
      item("bilibili", "Pending", null, "t"),
    ]);
    expect(merged.get("netflix")).toEqual(item("Netflix", "Yes", "US", "2025-01-01 00:00:00"));
    expect(merged.get("disney+")).toEqual(item("disney+", "Yes", "JP", "2025-01-01 00:00:00"));
    expect(merged.get("bilibili")).toEqual(item("bilibili", "Pending", "CN", "t"));
  });

  it("takes each item's stored result and sorts by name", () => {
    const shown = withStored([item("Youtube", "Pending"), item("ChatGPT", "Pending")], [item("youtube ", "Yes", "DE")]);
    expect(shown).toEqual([item("ChatGPT", "Pending"), item("Youtube", "Yes", "DE")]);
  });

  it.each([
    ["Pending", "default"], ["Yes", "success"], ["No", "error"], ["Soon", "warning"], ["Risky", "warning"],
    ["Failed (Network Connection)", "error"], ["Completed", "info"], ["Disallowed ISP", "error"], ["Blocked", "error"],
    ["Unsupported Country/Region", "error"], ["Originals Only", "default"], ["No (IP Banned By Disney+)", "default"],
  ])("%s is %s", (status, color) => expect(statusColor(status)).toBe(color));
});
