import { describe, expect, it } from "vitest";

import { graphY } from "../components/layout/TrafficGraph";
import { systemProxyAddress } from "../providers/core-data";
import { dateLocale } from "./languages";
import { reconcileMenuOrder } from "./menu";
import { scopeInjection } from "./theme";

describe("menu order", () => {
  it.each([
    [undefined, ["/", "/proxies", "/profile", "/connections", "/rules", "/logs", "/unlock", "/settings"]],
    [[], ["/", "/proxies", "/profile", "/connections", "/rules", "/logs", "/unlock", "/settings"]],
    [
      ["/rules", "/nowhere", "/", "/proxies", "/profile", "/connections", "/logs", "/settings"],
      ["/rules", "/", "/proxies", "/profile", "/connections", "/logs", "/settings", "/unlock"],
    ],
    [["/settings", "/settings", "/"], ["/settings", "/", "/proxies", "/profile", "/connections", "/rules", "/logs", "/unlock"]],
  ])("%o", (stored, expected) => {
    expect(reconcileMenuOrder(stored)).toEqual(expected);
  });
});

describe("injected CSS", () => {
  it.each([
    ["h1 { color: red }", true, true],
    ["h1 { color: red }", false, false],
    ['@import url("a.css");', true, false],
    ["@FONT-FACE { font-family: x }", true, false],
    ["@media (min-width: 1px) { h1 { color: red } }", true, true],
    ["", true, false],
  ])("%s (scoped rules %s) is scoped: %s", (css, supported, scoped) => {
    const out = scopeInjection(css, supported);
    expect(out.startsWith("@scope")).toBe(scoped);
    expect(out.includes(css)).toBe(true);
  });
});

describe("system proxy address", () => {
  const settings = { proxy_host: null, proxy_auto_config: false, kestrin_mixed_port: 7899 } as never;
  it.each([
    [null, undefined, undefined, "-"],
    [settings, { mixedPort: 7000 }, undefined, "127.0.0.1:7000"],
    [settings, { mixedPort: 0 }, undefined, "127.0.0.1:7899"],
    [settings, undefined, { enable: true, server: "10.0.0.2:8080", bypass: "" }, "10.0.0.2:8080"],
    [settings, undefined, { enable: true, server: ":8080", bypass: "" }, "127.0.0.1:7899"],
    [settings, undefined, { enable: true, server: "-", bypass: "" }, "127.0.0.1:7899"],
    [{ ...(settings as object), proxy_auto_config: true, proxy_host: "192.168.1.5" }, undefined, { enable: true, server: "x:1", bypass: "" }, "192.168.1.5:7899"],
  ])("%#", (s, core, sysproxy, expected) => {
    expect(systemProxyAddress(s as never, core, undefined, undefined, sysproxy)).toBe(expected);
  });
});

describe("date locale and graph axis", () => {
  const known = (l: string) => ["en", "ja", "zh-cn", "zh-tw", "de"].includes(l);
  it.each([["jp", "ja"], ["zh", "zh-cn"], ["zhtw", "zh-tw"], ["de", "de"], ["tt", "en"]])("%s → %s", (language, locale) => {
    expect(dateLocale(language, known)).toBe(locale);
  });

  it.each([[0, 70], [10, 60], [100, 50], [1024, 40], [10 * 1024 * 1024, 0], [1e12, 0], [55, 55]])("%d bytes at y=%d", (value, y) => {
    expect(graphY(value, 70)).toBeCloseTo(y, 5);
  });
});
