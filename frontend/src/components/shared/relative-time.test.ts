import { describe, expect, it } from "vitest";

import { fromNow } from "./relative-time";

describe("fromNow", () => {
  it.each([
    ["0001-01-01T00:00:00Z", "-"],
    ["1970-01-01T00:00:00Z", "-"],
    [null, "-"],
    ["not a time", "-"],
  ])("shows %s as %s", (time, shown) => expect(fromNow(time)).toBe(shown));

  it("shows a real time relative to now", () => {
    expect(fromNow(new Date(Date.now() - 3 * 60 * 1000).toISOString())).toBe("3 minutes ago");
  });
});
