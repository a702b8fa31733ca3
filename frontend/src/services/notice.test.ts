import { beforeEach, describe, expect, it, vi } from "vitest";

import {
  applySidecarFailure, currentNotices, FAILURE_KEYS, failureKey, fullText, shownText, showNotice, resetNoticesForTest,
  type TextRef,
} from "./notice";

const t = (key: string, params?: Record<string, unknown>) => {
  if (key === "shared.feedback.notices.raw") return String(params?.message);
  if (key === "shared.feedback.notices.prefixedRaw") return `${params?.prefix} ${params?.message}`;
  return params ? `${key}(${JSON.stringify(params)})` : key;
};
const text = (i = -1) => (currentNotices().at(i)!.content as { text: TextRef }).text;

beforeEach(() => {
  resetNoticesForTest();
  vi.useFakeTimers();
});

describe("notice store", () => {
  it.each(Object.entries(FAILURE_KEYS))("code %s has its text", (code, key) => {
    expect(failureKey(code)).toBe(key);
  });

  it("a failure whose text already starts with the page's words is shown once", () => {
    const zh = (key: string, params?: Record<string, unknown>) =>
      key === "profiles.page.feedback.errors.importFailed" ? "导入订阅失败" : t(key, params);
    showNotice("error", { code: "PROFILE_IMPORT_FAILED", detail: "导入订阅失败: failed to fetch remote profile" });
    expect(shownText(text(), zh)).toBe("导入订阅失败: failed to fetch remote profile");
    showNotice("error", { code: "PROFILE_IMPORT_FAILED", detail: "timed out" });
    expect(shownText(text(), zh)).toBe("导入订阅失败 timed out");
  });

  it("an unknown code is the generic failure", () => {
    expect(failureKey("SOMETHING_ELSE")).toBe("shared.feedback.errors.operationFailed");
    showNotice("error", { code: "SOMETHING_ELSE", detail: "" });
    expect(text()).toEqual({ key: "shared.feedback.errors.operationFailed" });
  });

  it("a newer notice replaces one of the same code", () => {
    showNotice("error", { code: "PROFILE_SWITCH_FAILED", detail: "first" });
    showNotice("info", "plain words");
    showNotice("error", { code: "PROFILE_SWITCH_FAILED", detail: "second" });
    expect(currentNotices().map((n) => n.code ?? "-")).toEqual(["-", "PROFILE_SWITCH_FAILED"]);
    expect(shownText(text(), t)).toBe("profiles.page.feedback.errors.switchFailed second");
  });

  it.each(["SYSPROXY_PRIVILEGE_REQUIRED", "SYSPROXY_SIDECAR_WHILE_SERVICE_READY", "SERVICE_SIDECAR_FAILED"])(
    "%s never becomes a notice but still takes an id",
    (code) => {
      const before = showNotice("info", "x");
      expect(showNotice("error", "shared.feedback.errors.operationFailed", { code, detail: "d" })).toBe(before + 1);
      expect(currentNotices().length).toBe(1);
    },
  );

  it.each([
    ["a key-shaped text", ["profiles.page.feedback.errors.readFailed"], { key: "profiles.page.feedback.errors.readFailed" }],
    ["plain text", ["core crashed"], { key: "shared.feedback.notices.raw", params: { message: "core crashed" } }],
    ["a key with a cause", ["layout.x.y", new Error("boom")], { key: "shared.feedback.notices.prefixedRaw", params: { prefixKey: "layout.x.y", message: "boom" } }],
    ["plain text with a cause", ["Saving", "disk full"], { key: "shared.feedback.notices.prefixedRaw", params: { prefix: "Saving", message: "disk full" } }],
    ["a text with a known failure cause", ["Saving", { code: "PROFILE_READ_FAILED", detail: " gone " }], { key: "shared.feedback.notices.prefixedRaw", params: { prefixKey: "profiles.page.feedback.errors.readFailed", message: "gone" } }],
    ["an error object", [new Error("kaput")], { key: "shared.feedback.notices.raw", params: { message: "kaput" } }],
    ["a reference", [{ key: "a.b", params: { n: 1 } }, { m: 2 }], { key: "a.b", params: { n: 1, m: 2 } }],
  ])("content of %s", (_name, args, expected) => {
    const [message, ...extras] = args as [unknown, ...unknown[]];
    showNotice("error", message, ...extras);
    expect(text()).toMatchObject(expected);
  });

  it("a parameter that is a failure gives its detail and its code", () => {
    showNotice("error", "profiles.x.y", { error: { code: "PROFILE_OPEN_FAILED", detail: "nope" } });
    expect(currentNotices()[0].code).toBe("PROFILE_OPEN_FAILED");
    expect(text().params).toEqual({ error: "nope" });
  });

  it("durations: the default per type, the first number, zero stays", () => {
    showNotice("success", "a");
    showNotice("error", "b", 1500, 99);
    showNotice("warning", "c", 0);
    expect(currentNotices().map((n) => n.duration)).toEqual([3000, 1500, 0]);
    vi.advanceTimersByTime(3000);
    expect(currentNotices().map((n) => n.duration)).toEqual([0]);
  });

  it("cuts shown text to 500 code points and copies it whole", () => {
    const long = "é".repeat(600);
    showNotice("error", long);
    expect(Array.from(shownText(text(), t)).length).toBe(501);
    expect(shownText(text(), t).endsWith("…")).toBe(true);
    expect(fullText(text(), t)).toBe(long);
  });

  it("sidecar snapshots: older revisions change nothing, null detail removes", () => {
    applySidecarFailure({ revision: 2, detail: "spawn failed" });
    applySidecarFailure({ revision: 1, detail: "stale" });
    expect(currentNotices().map((n) => [n.code, n.duration])).toEqual([["SERVICE_SIDECAR_FAILED", 0]]);
    expect(shownText(text(), t)).toBe("settings.feedback.errors.clashService.sidecarFailed spawn failed");
    applySidecarFailure({ revision: 3, detail: null });
    expect(currentNotices()).toEqual([]);
  });
});
