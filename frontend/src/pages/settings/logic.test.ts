import { describe, expect, it } from "vitest";

import type { IKestrin } from "../../bindings/commands";
import english from "../../locales/en/settings.json";
import {
  backupEntry, backupInterval, checkPorts, dnsDocument, dnsForm, hotkeyEntries, hoverDelay, keyName, logLevelShown, mergeDnsForm, randomPort,
  readHotkeys, reduceDnsMessage, sortBackups, sysproxyForm, sysproxyPatch, validBypass, validLocalAddress, webUiUrl, type PortForm,
} from "./logic";
import { SEARCH_INDEX, matchSettings, searchTexts } from "./search-index";

const settings = (s: Partial<IKestrin>) => s as IKestrin;

describe("system-proxy dialog", () => {
  it.each([
    ["localhost;127.*;192.168.*;<local>", true],
    ["localhost; 127.*; *.local;", true],
    ["*.example.com;10.0.0.1;::1;localdomain", true],
    ["localhost;;127.*", false],
    ["localhost;  127.*", false],
    ["exa mple.com", false],
    ["*", true],
  ])("bypass %s is %s", (text, ok) => expect(validBypass(text)).toBe(ok));

  it("refuses a guard of 0, a bad bypass and a bad host; writes only changed keys", () => {
    const base = sysproxyForm(settings({ enable_system_proxy: true, pac_file_content: "PROXY %proxy_host%:%mixed-port%" }));
    expect(sysproxyPatch({ ...base, proxy_guard_duration: 0 }, null)).toEqual({ refusal: { key: "settings.modals.sysproxy.messages.durationTooShort" } });
    expect(sysproxyPatch({ ...base, use_default_bypass: false, system_proxy_bypass: "a;;b" }, null)).toEqual({ refusal: { key: "settings.modals.sysproxy.messages.invalidBypass" } });
    expect(sysproxyPatch({ ...base, proxy_host: "bad host!" }, null)).toEqual({ refusal: { key: "settings.modals.sysproxy.messages.invalidProxyHost" } });
    const stored = settings({ pac_file_content: "PROXY 127.0.0.1:%mixed-port%" });
    expect(sysproxyPatch({ ...base, proxy_host: "::1" }, stored)).toEqual({ patch: { pac_file_content: "PROXY [::1]:%mixed-port%", proxy_host: "[::1]" } });
    expect(sysproxyPatch(base, stored)).toEqual({ patch: {} });
  });

  it("fills in the host of a PAC and keeps %mixed-port% for the local server", () => {
    const base = sysproxyForm(null);
    const result = sysproxyPatch({ ...base, proxy_host: "10.0.0.2", pac_file_content: "PROXY %proxy_host%:%mixed-port%" }, null);
    expect(result).toEqual({ patch: { pac_file_content: "PROXY 10.0.0.2:%mixed-port%", proxy_host: "10.0.0.2" } });
  });
});

describe("port dialog", () => {
  const form = (over: Partial<PortForm>): PortForm => ({
    mixed: "7897", socks: { enabled: false, port: "7898" }, http: { enabled: false, port: "7899" },
    redir: { enabled: false, port: "7895" }, tproxy: { enabled: false, port: "7896" }, ...over,
  });
  it.each([
    [form({}), undefined],
    [form({ socks: { enabled: true, port: "7897" } }), "settings.modals.clashPort.messages.duplicate"],
    [form({ socks: { enabled: false, port: "7897" } }), undefined],
    [form({ mixed: "0" }), "settings.modals.clashPort.messages.outOfRange"],
    [form({ tproxy: { enabled: false, port: "70000" } }), "settings.modals.clashPort.messages.outOfRange"],
    [form({ http: { enabled: true, port: "" } }), "settings.modals.clashPort.messages.outOfRange"],
  ])("%j refuses %s", (f, key) => expect(checkPorts(f)?.key).toBe(key));
  it("random ports stay in 1025..65535", () => {
    expect(randomPort(() => 0)).toBe(1025);
    expect(randomPort(() => 0.9999999999)).toBe(65535);
  });
});

describe("web panels", () => {
  it("replaces the placeholders and refuses a server without a port", () => {
    expect(webUiUrl("http://x/?h=%host&p=%port&s=%secret", { server: "127.0.0.1:9090", secret: "a b" })).toEqual({ url: "http://x/?h=127.0.0.1&p=9090&s=a%20b" });
    expect(webUiUrl("http://x/?p=%port", { server: "127.0.0.1:", secret: null })).toEqual({ url: "http://x/?p=9097" });
    expect(webUiUrl("http://x/?p=%port", { server: "pipe", secret: null })).toMatchObject({ refusal: { key: "settings.modals.webUI.errors.invalidServer" } });
  });
});

describe("DNS dialog", () => {
  it("keeps a bare mapping bare and unknown keys alive", () => {
    const doc = dnsDocument({ enable: true, nameserver: ["1.1.1.1"], "custom-key": 7 });
    const loaded = dnsForm(doc);
    const saved = mergeDnsForm(doc, loaded, { ...loaded, nameserver: "8.8.8.8, 9.9.9.9" });
    expect(saved).toEqual({ enable: true, nameserver: ["8.8.8.8", "9.9.9.9"], "custom-key": 7 });
  });
  it("merges fallback-filter keys into the existing block of a wrapped document", () => {
    const doc = dnsDocument({ dns: { "fallback-filter": { geoip: true, extra: 1 } }, hosts: {}, other: "x" });
    const loaded = dnsForm(doc);
    expect(mergeDnsForm(doc, loaded, { ...loaded, "geoip-code": "US", hosts: "a.lan=10.0.0.1;10.0.0.2" })).toEqual({
      dns: { "fallback-filter": { geoip: true, extra: 1, "geoip-code": "US" } },
      hosts: { "a.lan": ["10.0.0.1", "10.0.0.2"] },
      other: "x",
    });
  });
  it("reduces a core answer to its msg= texts", () => {
    const answer = 'time="x" level=info msg="start"\ntime="y" level=error msg="parse dns: bad nameserver"\nconfiguration file test failed';
    expect(reduceDnsMessage(answer)).toBe("parse dns: bad nameserver, configuration file test failed");
    expect(reduceDnsMessage("plain failure")).toBe("plain failure");
  });
});

describe("core log level", () => {
  it.each([["warn", "warning"], ["WARNING", "warning"], ["INFO", "info"], [undefined, "info"], ["silent", "silent"], ["bogus", "info"]])(
    "%s shows as %s", (stored, shown) => expect(logLevelShown(stored)).toBe(shown));
});

describe("tunnels", () => {
  it.each([
    ["localhost", true], ["127.0.0.1", true], ["0.0.0.0", true], ["192.168.1.5", true], ["172.20.0.1", true],
    ["8.8.8.8", false], ["::1", true], ["fd00::1", true], ["fe80::1", true], ["fe80::1%eth0", false], ["2001:db8::1", false],
  ])("local address %s is %s", (address, ok) => expect(validLocalAddress(address)).toBe(ok));
});

describe("application sections", () => {
  it.each([
    ["ArrowLeft", "LEFT"], ["ArrowUp", "UP"], ["Digit5", "5"], ["KeyA", "A"], ["ShiftLeft", "SHIFT"], ["ControlRight", "CTRL"],
    ["AltLeft", "ALT"], ["MetaLeft", "CMD"], ["OSRight", "CMD"], ["Space", "SPACE"], ["F5", "F5"], ["Unidentified", undefined],
  ])("key %s is named %s", (code, name) => expect(keyName(code)).toBe(name));

  it("stores Ctrl and + as CTRL+PLUS and reads it back", () => {
    const stored = hotkeyEntries({ clash_mode_rule: ["CTRL", "+"], clash_mode_global: [] });
    expect(stored).toEqual(["clash_mode_rule,CTRL+PLUS"]);
    expect(readHotkeys(stored)).toEqual({ clash_mode_rule: ["CTRL", "+"] });
  });

  it.each([["9999", 5000], ["-3", 0], ["12.6", 13], ["abc", 280], ["", 280]])("hover delay %s is %s", (text, value) => expect(hoverDelay(text)).toBe(value));
  it.each([["500", 168], ["0", 1], ["24", 24]])("backup interval %s is %s", (text, value) => expect(backupInterval(text)).toBe(value));

  it("reads platform and time from a backup name and sorts newest first", () => {
    const entry = backupEntry("windows-backup-2025-01-02_03-04-05.zip", undefined, null);
    expect(entry.platform).toBe("windows");
    expect(entry.time?.getFullYear()).toBe(2025);
    expect([entry.time?.getMonth(), entry.time?.getDate(), entry.time?.getHours(), entry.time?.getMinutes()]).toEqual([0, 2, 3, 4]);
    const list = sortBackups([entry, backupEntry("linux-backup-2025-03-01_00-00-00.ZIP", undefined, null), backupEntry("notes.txt", undefined, null), backupEntry("x.zip", undefined, null)]);
    expect(list.map((e) => e.filename)).toEqual(["linux-backup-2025-03-01_00-00-00.ZIP", "windows-backup-2025-01-02_03-04-05.zip", "x.zip"]);
    expect(backupEntry("nodash.zip", undefined, null).platform).toBe("unknown");
  });
});

describe("settings search", () => {
  const text = (key: string) => {
    let node: unknown = english;
    for (const part of key.split(".").slice(1)) node = (node as Record<string, unknown> | undefined)?.[part];
    return typeof node === "string" ? node : "";
  };
  it("finds Use PAC Mode for pac, ranks name hits first, and finds nothing for nonsense", () => {
    const texts = searchTexts(SEARCH_INDEX, text, text);
    const found = matchSettings("pac", texts);
    expect(found[0].label).toBe("Use PAC Mode");
    expect(found[0].entry.dialog).toBe("sysproxy-viewer");
    expect(found[0].place).toBe("System Setting / System Proxy Setting");
    expect(matchSettings("zzqx", texts)).toEqual([]);
    expect(matchSettings("port mixed", texts).map((s) => s.label)[0]).toBe("Mixed Port");
  });
});
