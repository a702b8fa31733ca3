import { beforeEach, describe, expect, it } from "vitest";

import { currentNotices, resetNoticesForTest, type TextRef } from "../../services/notice";
import { textsOf, updateAll, updateOne } from "./providers";

const shown = () => currentNotices().map((n) => [n.type, (n.content as { text: TextRef }).text]);

beforeEach(() => resetNoticesForTest());

describe("provider updates", () => {
  it("Update All goes one after another, a failure does not stop the rest, and each run refreshes once", async () => {
    const updated: string[] = [];
    let refreshed = 0;
    const update = async (name: string) => {
      updated.push(name);
      if (name === "b") throw { code: "X", detail: "502 from origin" };
    };
    await updateAll("proxy", ["a", "b", "c"], update, textsOf("proxies"), async () => void refreshed++);
    expect(updated).toEqual(["a", "b", "c"]);
    expect(refreshed).toBe(1);
    expect(shown()).toEqual([["success", { key: "proxies.providers.notices.allUpdated" }]]);
  });

  it("Update All without providers says so and updates nothing", async () => {
    await updateAll("rule", [], async () => undefined, textsOf("rules"), async () => undefined);
    expect(shown()).toEqual([["error", { key: "rules.providers.notices.noneToUpdate" }]]);
  });

  it("one provider's update tells its success or its failure with the message", async () => {
    expect(await updateOne("proxy", "sub", async () => undefined, textsOf("proxies"), async () => undefined)).toBe(true);
    expect(await updateOne("rule", "ads", async () => Promise.reject({ detail: "file not found" }), textsOf("rules"), async () => undefined)).toBe(false);
    expect(shown()).toEqual([
      ["success", { key: "proxies.providers.notices.updateSuccess", params: { name: "sub" } }],
      ["error", { key: "rules.providers.notices.updateFailed", params: { name: "ads", message: "file not found" } }],
    ]);
  });
});
