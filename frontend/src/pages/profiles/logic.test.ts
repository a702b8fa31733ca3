import { describe, expect, it, vi } from "vitest";

import type { ValidationOutcome } from "../../bindings/commands";
import { INVALID_URL, RETRY_OPTION, SwitchQueue, importDropped, importWithRetry, nextUpdateText, runPool, shareUrl, shortInterval, usagePercent } from "./logic";
import { buildRule } from "./rule-types";
import { parsePasted, readSeq, writeSeq } from "./seq";
import { decodeBase64InSteps, parseShareLink } from "../../services/share-links";

function recorder() {
  const shown: [string, unknown][] = [];
  return {
    shown,
    notices: {
      success: (key: string) => void shown.push(["success", key]),
      error: (message: unknown) => void shown.push(["error", message]),
      info: (key: string) => void shown.push(["info", key]),
    },
  };
}

describe("import by URL", () => {
  it("refuses an ftp address without calling the client", async () => {
    const { shown, notices } = recorder();
    const importProfile = vi.fn();
    expect(await importWithRetry("ftp://example.com/sub", { importProfile, notices })).toBe(false);
    expect(importProfile).not.toHaveBeenCalled();
    expect(shown).toEqual([["error", INVALID_URL]]);
  });

  it.each([
    ["first try", [null], ["success:profiles.page.feedback.notifications.importSuccess"], 1],
    ["retry with the core's proxy", [new Error("timed out"), null], ["info:profiles.page.feedback.notifications.importRetry", "success:profiles.page.feedback.notifications.importWithProxy"], 2],
    ["both fail", [new Error("a"), new Error("b")], ["info:profiles.page.feedback.notifications.importRetry", "error:profiles.page.feedback.errors.importFailedWithProxy"], 2],
    ["legacy TLS is not retried", [new Error("server speaks Legacy TLS only")], ["error:Error: server speaks Legacy TLS only"], 1],
  ])("%s", async (_label, answers, expected, calls) => {
    const { shown, notices } = recorder();
    const queue = [...answers];
    const importProfile = vi.fn(async () => {
      const next = queue.shift();
      if (next) throw next;
    });
    await importWithRetry(" https://sub.example/a ", { importProfile, notices });
    expect(shown.map(([type, m]) => `${type}:${typeof m === "string" ? m : String(m)}`)).toEqual(expected);
    expect(importProfile).toHaveBeenCalledTimes(calls);
    if (calls === 2) expect(importProfile.mock.calls[1]).toEqual(["https://sub.example/a", RETRY_OPTION]);
    expect(importProfile.mock.calls[0]).toEqual(["https://sub.example/a"]);
  });
});

describe("switch queue", () => {
  // A queue whose switches the test answers one by one, each with "valid".
  function answered() {
    const { shown, notices } = recorder();
    const state = { current: "X" };
    const sent: string[] = [];
    const answers: (() => void)[] = [];
    const queue = new SwitchQueue({
      current: () => state.current,
      patch: (uid) => {
        sent.push(uid);
        return new Promise<ValidationOutcome>((resolve) => void answers.push(() => resolve({ status: "valid" })));
      },
      onValid: async (uid) => void (state.current = uid),
      reread: async () => undefined,
      onChange: () => undefined,
      notices,
    });
    // Answers the switches as they come until the queue is idle.
    const settle = async (loop: Promise<void> | undefined) => {
      for (let i = 0; i < 10 && queue.running === null && answers.length === 0; i++) await Promise.resolve();
      while (queue.running) {
        await new Promise((r) => setTimeout(r, 0));
        answers.shift()?.();
      }
      await loop;
    };
    return { queue, state, sent, shown, settle };
  }

  it.each([
    [["A", "B"], ["C", "B"], "B"],
    [["A", "C"], ["C"], "C"],
    [["A", "B", "C"], ["C"], "C"],
    [["A", "C", "B"], ["C", "B"], "B"],
    [["C", "A", "C", "A"], ["C", "A"], "A"],
    [["X"], ["C", "X"], "X"],
  ])("asked %j while a switch to C runs: sends %j and ends on %s", async (asked, expected, last) => {
    const { queue, state, sent, shown, settle } = answered();
    const loop = queue.request("C", false);
    await Promise.resolve();
    for (const uid of asked) queue.request(uid, false);
    expect(queue.target()).toBe(last);
    await settle(loop);
    expect(sent).toEqual(expected);
    expect(state.current).toBe(last);
    expect(shown).toEqual([["success", "profiles.page.feedback.notifications.switched"]]);
    expect(queue.request(last, false)).toBeUndefined();
  });

  it("the spinner goes with the switch's answer, before the work after it", async () => {
    const { notices } = recorder();
    let answer: (() => void) | undefined;
    let afterwards: (() => void) | undefined;
    const queue = new SwitchQueue({
      current: () => "X",
      patch: () => new Promise<ValidationOutcome>((resolve) => (answer = () => resolve({ status: "valid" }))),
      onValid: () => new Promise<void>((resolve) => (afterwards = resolve)),
      reread: async () => undefined,
      onChange: () => undefined,
      notices,
      progressDelayMs: 0,
    });
    const loop = queue.request("C", false);
    await new Promise((r) => setTimeout(r, 5));
    expect(queue.running).toEqual({ profile: "C", showProgress: true });
    answer?.();
    await new Promise((r) => setTimeout(r, 0));
    expect(queue.running).toEqual({ profile: "C", showProgress: false });
    afterwards?.();
    await loop;
    expect(queue.running).toBeNull();
  });
});

describe("pool and cards", () => {
  it("update-all runs at most eight at once", async () => {
    let running = 0;
    let peak = 0;
    const done: number[] = [];
    await runPool([...Array(20).keys()], 8, async (id) => {
      running += 1;
      peak = Math.max(peak, running);
      await new Promise((r) => setTimeout(r, 5));
      running -= 1;
      if (id === 3) throw new Error("one failure does not stop the rest");
      done.push(id);
    });
    expect(peak).toBe(8);
    expect(done).toHaveLength(19);
  });

  it.each([[60, true], [1439, true], [1440, false], [0, false], [undefined, false]])("interval %s warns: %s", (minutes, warns) => {
    expect(shortInterval(minutes)).toBe(warns);
  });

  it.each([
    [undefined, 100, { key: "profiles.components.card.autoUpdateDisabled" }],
    [60, null, { key: "profiles.components.card.noSchedule" }],
    [60, 900, { key: "profiles.components.card.lastUpdateFailed" }],
    [60, 1030, { key: "profiles.components.card.nextUpSoon" }],
    [60, 1000 + 25 * 60, { key: "profiles.components.card.nextUpMinutes", params: { minutes: 25 } }],
    [600, 1000 + 135 * 60, { key: "profiles.components.card.nextUpHours", params: { hours: 2, minutes: 15 } }],
  ])("next update with interval %s at %s", (interval, next, expected) => {
    expect(nextUpdateText(interval, next, 1000)).toEqual(expected);
  });

  it("usage bar and share address", () => {
    expect(usagePercent({ upload: 0, download: 0, total: 0 })).toBe(1);
    expect(usagePercent({ upload: 50, download: 0, total: 100 })).toBe(51);
    expect(usagePercent({ upload: 500, download: 500, total: 100 })).toBe(100);
    expect(shareUrl("https://a.example/s", "My sub")).toBe("https://a.example/s?name=My%20sub");
    expect(shareUrl("https://a.example/s?t=1", "x&y")).toBe("https://a.example/s?t=1&name=x%26y");
  });

  it("a dropped .txt and .yml make one profile and one refusal", async () => {
    const { shown, notices } = recorder();
    const created: string[] = [];
    const reactivate = vi.fn(async () => undefined);
    await importDropped(["/tmp/a/notes.txt", "/tmp/a/sub.yml"], {
      readText: async (p) => `# ${p}`,
      create: async (name) => void created.push(name),
      reactivate,
      notices,
    });
    expect(created).toEqual(["sub.yml"]);
    expect(shown).toEqual([["error", "profiles.page.feedback.errors.onlyYaml"]]);
    expect(reactivate).toHaveBeenCalledTimes(1);
  });
});

describe("rule form", () => {
  it.each<[string, string, boolean, string | "required" | "invalid"]>([
    ["DOMAIN", "example.com", false, "DOMAIN,example.com,DIRECT"],
    ["DOMAIN", "  ", false, "required"],
    ["MATCH", "", false, "MATCH,DIRECT"],
    ["GEOIP", "CN", true, "GEOIP,CN,DIRECT,no-resolve"],
    ["SRC-GEOIP", "CN", true, "SRC-GEOIP,CN,DIRECT"],
    ["IP-ASN", "13335", true, "IP-ASN,13335,DIRECT,no-resolve"],
    ["IP-ASN", "0", false, "invalid"],
    ["UID", "abc", false, "invalid"],
    ["IP-CIDR", "127.0.0.0/8", false, "IP-CIDR,127.0.0.0/8,DIRECT"],
    ["IP-CIDR", "127.0.0.1", false, "invalid"],
    ["IP-CIDR6", "2620:0:2d0:200::7/32", true, "IP-CIDR6,2620:0:2d0:200::7/32,DIRECT,no-resolve"],
    ["SRC-IP-CIDR", "300.1.1.1/32", false, "invalid"],
    ["DST-PORT", "80", false, "DST-PORT,80,DIRECT"],
    ["SRC-PORT", "65536", false, "invalid"],
    ["IN-PORT", "0", false, "invalid"],
    ["NETWORK", "udp", false, "NETWORK,udp,DIRECT"],
    ["NETWORK", "icmp", false, "invalid"],
    ["RULE-SET", "ads", true, "RULE-SET,ads,DIRECT,no-resolve"],
    ["PROCESS-NAME", "chrome.exe", true, "PROCESS-NAME,chrome.exe,DIRECT"],
  ])("%s %s (no-resolve %s)", (type, content, noResolve, expected) => {
    const built = buildRule(type, content, "DIRECT", noResolve);
    expect(built.ok ? built.rule : built.error).toBe(expected);
  });
});

describe("enhancement items", () => {
  it("writes every scalar quoted and reads it back", () => {
    const seq = { prepend: ["DOMAIN,a.com,DIRECT"] as unknown[], append: [{ name: "n", port: 443, type: "ss" }] as unknown[], delete: ["x"] };
    const text = writeSeq(seq);
    expect(text).toContain('- "DOMAIN,a.com,DIRECT"');
    expect(text).toContain('name: "n"');
    expect(readSeq(text)).toEqual(seq);
  });

  it("the same link twice adds one proxy; a Base64 paste is decoded", async () => {
    const link = "trojan://pw@t.example:443#same";
    const records = await parsePasted(`${link}\n${link}\nnot a link`, decodeBase64InSteps, parseShareLink);
    expect(records.map((r) => r.name)).toEqual(["same"]);
    const encoded = Buffer.from(`${link}\nhy2://p@h.example:1#b`).toString("base64");
    expect((await parsePasted(encoded, decodeBase64InSteps, parseShareLink)).map((r) => r.name)).toEqual(["same", "b"]);
  });
});
