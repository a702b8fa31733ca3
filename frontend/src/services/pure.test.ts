import { describe, expect, it } from "vitest";

import { checkChainSave, checkProxyViewSchema, parseLogLine } from "./cmds";
import { debugEnabled } from "./debug";
import { parseTraffic } from "./format";
import { normalizeLanguage, startLanguage } from "./languages";
import { buildMatcher } from "./search";

describe("size formatter", () => {
  it.each([
    [0, ["0", "B"]],
    [512, ["512", "B"]],
    [1023, ["1023", "B"]],
    [1024, ["1.00", "KB"]],
    [1536, ["1.50", "KB"]],
    [1024 * 1000, ["1000", "KB"]],
    [1024 * 999.6, ["1000", "KB"]],
    [5 * 1024 ** 3, ["5.00", "GB"]],
    [2 * 1024 ** 9, ["2048", "YB"]],
    [Number.NaN, ["NaN", ""]],
    ["12", ["NaN", ""]],
  ])("%s bytes", (value, expected) => {
    expect(parseTraffic(value)).toEqual(expected);
  });
});

describe("search matcher", () => {
  const none = { matchCase: false, matchWholeWord: false, useRegularExpression: false };
  it.each([
    ["", none, "anything", true, true],
    ["GOOGLE", none, "www.google.com", true, true],
    ["GOOGLE", { ...none, matchCase: true }, "www.google.com", false, true],
    ["goo", { ...none, matchWholeWord: true }, "www.google.com", false, true],
    ["google", { ...none, matchWholeWord: true }, "www.google.com", true, true],
    ["a.b", { ...none, matchWholeWord: true }, "axb", false, true],
    ["^www\\.", { ...none, useRegularExpression: true }, "WWW.x", true, true],
    ["^www\\.", { ...none, useRegularExpression: true, matchCase: true }, "WWW.x", false, true],
    ["(", { ...none, useRegularExpression: true }, "(", false, false],
  ])("%s %o in %s", (text, options, content, matches, valid) => {
    const matcher = buildMatcher(text, options);
    expect(matcher.matches(content)).toBe(matches);
    expect(matcher.isValid).toBe(valid);
  });
});

describe("language normaliser", () => {
  it.each([
    ["zh_TW", "zhtw"],
    ["zh-Hant-HK", "zhtw"],
    ["zh-CN", "zh"],
    ["pt-BR", "pt"],
    ["ja", "jp"],
    ["ja-JP", "jp"],
    ["EN-us", "en"],
    ["fr", undefined],
    ["", undefined],
    [null, undefined],
  ])("%s", (code, expected) => {
    expect(normalizeLanguage(code)).toBe(expected);
  });

  it.each([
    ["de", null, "fr-FR", "de"],
    ["xx", "ru", "fr-FR", "ru"],
    ["xx", "yy", "en-US", "zh"],
    [null, null, "fr-FR", "zh"],
    [null, null, "ko-KR", "ko"],
  ])("start language from %s / cached %s / browser %s", (settings, cached, browser, expected) => {
    expect(startLanguage(settings, cached, browser)).toBe(expected);
  });
});

describe("debug switch", () => {
  it.each([
    [true, null, true],
    [false, "1", false],
    [undefined, " YES ", true],
    [undefined, "true", true],
    ["true", "1", true],
    [undefined, "0", false],
    [undefined, null, false],
    [1, "no", false],
  ])("global %s, stored %s", (flag, stored, expected) => {
    expect(debugEnabled(flag, stored)).toBe(expected);
  });
});

describe("result adjustments", () => {
  it("refuses a proxy view schema other than 1", () => {
    expect(() => checkProxyViewSchema({ schemaVersion: 2 })).toThrow("Unsupported proxy view schema: 2");
    expect(() => checkProxyViewSchema({ schemaVersion: 1 })).not.toThrow();
  });

  it.each([
    [{ status: "valid" as const }, undefined],
    [{ status: "invalid" as const, message: "group X loops" }, "group X loops"],
    [{ status: "skipped" as const, reason: "debounced" }, "Proxy chain validation skipped: debounced"],
  ])("chain save %o", (outcome, error) => {
    if (error === undefined) expect(() => checkChainSave(outcome)).not.toThrow();
    else expect(() => checkChainSave(outcome)).toThrow(error);
  });

  it.each([
    [
      'time="2026-03-04T05:06:07.123+00:00" level=warning msg="dial tcp: i/o timeout"',
      { type: "warning", payload: "dial tcp: i/o timeout" },
    ],
    ["12:00:01 info [TCP] 1.2.3.4 --> example.com", { time: "12:00:01", type: "info", payload: "[TCP] 1.2.3.4 --> example.com" }],
    ["garbage", undefined],
    ["", undefined],
  ])("log line %s", (line, expected) => {
    const entry = parseLogLine(line);
    if (expected === undefined) expect(entry).toBeUndefined();
    else expect(entry).toMatchObject(expected);
  });

  it("formats the keyed log time as MM-DD HH:mm:ss in local time", () => {
    const entry = parseLogLine('time="2026-03-04T05:06:07" level=info msg="x"');
    expect(entry?.time).toBe("03-04 05:06:07");
  });
});
