import { describe, expect, it } from "vitest";

import {
  asnText,
  flagOf,
  IP_SERVICES,
  locationFooter,
  lookupIp,
  NoLookupServices,
  proxyLogin,
  repeatDelay,
  userAgent,
  type HttpAnswer,
  type IpService,
} from "./ip-info";

const TOKYO = {
  ip: "203.0.113.7", country_code: "JP", country: "Japan", region: "Tokyo", city: "Tokyo", organization: "Example Net",
  asn: 64500, asn_organization: "Example Net", longitude: 139.6917, latitude: 35.6895, timezone: "Asia/Tokyo",
};

describe("IP lookup answers", () => {
  it.each<[string, unknown, Partial<typeof TOKYO>]>([
    ["ip.sb", { organization: "Example Net", longitude: 139.6917, timezone: "Asia/Tokyo", asn: 64500, asn_organization: "Example Net", country: "Japan", ip: "203.0.113.7", latitude: 35.6895, country_code: "JP", region: "Tokyo", city: "Tokyo" }, {}],
    ["ipapi.co", { ip: "203.0.113.7", city: "Tokyo", region: "Tokyo", country: "JP", country_name: "Japan", country_code: "JP", latitude: 35.6895, longitude: 139.6917, timezone: "Asia/Tokyo", asn: "AS64500", org: "Example Net" }, {}],
    ["ipwho.is", { ip: "203.0.113.7", success: true, country: "Japan", country_code: "JP", region: "Tokyo", city: "Tokyo", latitude: 35.6895, longitude: 139.6917, connection: { asn: 64500, org: "Example Net", isp: "Example ISP" }, timezone: { id: "Asia/Tokyo" } }, { organization: "Example ISP" }],
    ["geojs.io", { ip: "203.0.113.7", country: "Japan", country_code: "JP", region: "Tokyo", city: "Tokyo", latitude: "35.6895", longitude: "139.6917", timezone: "Asia/Tokyo", asn: 64500, organization: "AS64500 Example Net", organization_name: "Example Net" }, {}],
    ["ipinfo.io", { ip: "203.0.113.7", city: "Tokyo", region: "Tokyo", country: "JP", loc: "35.6895,139.6917", org: "AS64500 Example Net", timezone: "Asia/Tokyo" }, { country: "" }],
    ["ipapi.is", { ip: "203.0.113.7", company: { name: "Example ISP" }, asn: { asn: 64500, org: "Example Net" }, location: { country: "Japan", country_code: "JP", state: "Tokyo", city: "Tokyo", latitude: 35.6895, longitude: 139.6917, timezone: "Asia/Tokyo" } }, { organization: "Example ISP" }],
  ])("%s answers normalise to the record", (name, answer, differences) => {
    const service = IP_SERVICES.find((s) => s.name === name)!;
    expect(service.normalise(answer as Record<string, unknown>)).toEqual({ ...TOKYO, ...differences });
  });

  it("fills missing texts with empty strings and missing or unreadable numbers with 0", () => {
    const ipinfo = IP_SERVICES.find((s) => s.name === "ipinfo.io")!;
    expect(ipinfo.normalise({ ip: "198.51.100.1", loc: "x" })).toEqual({
      ip: "198.51.100.1", country_code: "", country: "", region: "", city: "", organization: "", asn: 0, asn_organization: "",
      longitude: 0, latitude: 0, timezone: "",
    });
  });

  it("asks six services over HTTPS", () => {
    expect(IP_SERVICES).toHaveLength(6);
    expect(IP_SERVICES.every((s) => s.url.startsWith("https://"))).toBe(true);
  });
});

// A fake network keyed by service name: a list of outcomes per request.
function network(plan: Record<string, (HttpAnswer | Error)[]>) {
  const asked: string[] = [];
  const sleeps: number[] = [];
  const services: IpService[] = Object.keys(plan).map((name) => ({ name, url: `https://${name}/`, normalise: (a) => ({ ...TOKYO, ip: String(a.ip) }) }));
  const deps = {
    fetch: async (url: string) => {
      const name = new URL(url).host;
      asked.push(name);
      const outcome = plan[name].shift() ?? new Error("no more answers");
      if (outcome instanceof Error) throw outcome;
      return outcome;
    },
    // Keeps the listed order and asks for the longest pause.
    random: () => 0.999,
    sleep: async (ms: number) => void sleeps.push(ms),
    now: () => 1700000000000,
  };
  return { services, deps, asked, sleeps };
}

const ok = (ip: string): HttpAnswer => ({ status: 200, body: JSON.stringify({ ip }) });

describe("IP lookup", () => {
  it("ends a service at once on an error status, a body that is not JSON or one without ip, and takes the first that passes", async () => {
    const net = network({
      e: [{ status: 503, body: "{}" }],
      d: [{ status: 200, body: "<html>busy</html>" }],
      c: [{ status: 200, body: '{"success":false}' }],
      b: [ok("198.51.100.2")],
      a: [ok("198.51.100.1")],
    });
    const info = await lookupIp(net.services, net.deps);
    expect(info).toEqual({ ...TOKYO, ip: "198.51.100.2", lastFetchTs: 1700000000000 });
    expect(net.asked).toEqual(["e", "d", "c", "b"]);
  });

  it("repeats a failed request twice with growing pauses, then moves on", async () => {
    const net = network({ b: [new Error("reset"), new Error("reset"), new Error("reset")], a: [new Error("timed out"), ok("198.51.100.1")] });
    const info = await lookupIp(net.services, net.deps);
    expect(info.ip).toBe("198.51.100.1");
    expect(net.asked).toEqual(["b", "b", "b", "a", "a"]);
    expect(net.sleeps).toEqual([1999, 3998, 1999]);
  });

  it.each([
    [0, 0, 1000],
    [0, 0.5, 1500],
    [1, 0, 2000],
    [1, 0.9, 3800],
    [2, 0, 4000],
  ])("the pause before repeat %s + 1 with random %s is %s ms", (n, random, ms) => {
    expect(repeatDelay(n, random)).toBe(ms);
  });

  it("fails with the last service's error when every service fails, and without services", async () => {
    const net = network({ b: [{ status: 429, body: "" }], a: [{ status: 200, body: "[]" }] });
    await expect(lookupIp(net.services, net.deps)).rejects.toThrow("a: the answer has no IP address");
    await expect(lookupIp([], net.deps)).rejects.toBeInstanceOf(NoLookupServices);
  });
});

describe("IP card details", () => {
  it.each<[unknown, unknown, { username: string; password: string } | undefined]>([
    [[], ["u:p"], undefined],
    [null, ["u:p"], undefined],
    [["alice:secret", "bob:pw"], [], { username: "alice", password: "secret" }],
    [["alice", "bob:pw:x"], [], { username: "bob", password: "pw:x" }],
    [["bob"], ["alice:a", "bob:b"], { username: "bob", password: "b" }],
    [["carol"], ["alice:a", "bob:b"], { username: "alice", password: "a" }],
    [["carol"], ["nothing"], undefined],
  ])("core logins %j with runtime %j give %j", (core, runtime, login) => {
    expect(proxyLogin(core, () => runtime)).toEqual(login);
  });

  it("reads the runtime configuration only when the core lists names alone", () => {
    let read = 0;
    proxyLogin(["a:b"], () => read++);
    expect(read).toBe(0);
  });

  it.each([
    ["JP", "🇯🇵"],
    ["us", "🇺🇸"],
    ["", ""],
    ["EU1", ""],
  ])("the flag of %j is %s", (code, flag) => {
    expect(flagOf(code)).toBe(flag);
  });

  it("ASN, footer and user agent texts", () => {
    expect(asnText(64500)).toBe("AS64500");
    expect(asnText(0)).toBe("N/A");
    expect(locationFooter({ country_code: "JP", longitude: 139.6917, latitude: 35.6895 })).toBe("JP, 139.69, 35.69");
    expect(locationFooter({ country_code: "", longitude: 0, latitude: -33.8 })).toBe("N/A, N/A, -33.80");
    expect(userAgent("Quenor", "2.6.0")).toBe("Quenor/2.6.0");
    expect(userAgent(undefined, "2.6.0")).toBe("tarnwell");
  });
});
