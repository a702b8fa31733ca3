import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { fixtureFiles } from "./fixture-profile.mjs";
import { startHarness } from "./harness.mjs";
import { coresOf, programPath, setWindow, startClient, startMediaServices, waitFor } from "./live-client.mjs";
import { defaultRecordings, routeRecordings } from "./live-recordings.mjs";
import { sidecarModeText, underWine } from "./wine-client.mjs";

const live = programPath ? describe : describe.skip;

// The IP card's services, as the front end's table names them.
const LOOKUPS = ["api.ip.sb", "ipapi.co", "ipwho.is", "get.geojs.io", "ipinfo.io", "api.ipapi.is"];
const JSON_TYPE = [["Content-Type", "application/json"]];

// A website test's address: answers 204 to every request.
function startTestServer() {
  const server = createServer((req, res) => res.writeHead(204).end());
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve({ base: `http://127.0.0.1:${server.address().port}`, close: () => server.closeAllConnections() || server.close() })),
  );
}

const MARKUP_GROUP = "<b onmouseover=window.__ran=4>Bold</b>";
const MARKUP_PROFILE = "<img src=x onerror=window.__ran=5>";
const SCRIPTED_ICON = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 8" onload="window.__ran=6"><script>window.__ran=7</script><circle cx="4" cy="4" r="4"/></svg>';

// The fixture profile with the core's hosts table in front, a group whose
// name and icon hold markup, and two remote profiles carrying subscription
// usage beside it, one of them named in markup.
function homeFiles(hosts) {
  const files = fixtureFiles("http://127.0.0.1:9");
  const group = `  - {name: ${JSON.stringify(MARKUP_GROUP)}, type: select, proxies: [hk-1, DIRECT], icon: ${JSON.stringify(SCRIPTED_ICON)}}\n`;
  // A name server, which the core needs once TUN turns its DNS on.
  const dns = "dns:\n  enable: false\n  nameserver: [127.0.0.1]\n";
  const profile = `${hosts}${dns}${files["profiles/fixture.yaml"].replace("proxy-groups:\n", `proxy-groups:\n${group}`)}`;
  const remote = (uid, name, url, extra) =>
    [`- uid: ${uid}`, "  type: remote", `  name: ${name}`, `  file: ${uid}.yaml`, `  url: ${url}`, "  updated: 1700000000", `  extra: ${extra}`];
  return {
    ...files,
    "profiles/fixture.yaml": profile,
    "profiles/unmetered.yaml": profile,
    "profiles/metered.yaml": profile,
    "profiles/markup.yaml": profile,
    "profiles/unreachable.yaml": profile,
    "profiles.yaml": [
      "current: fixture",
      "items:",
      "- uid: fixture",
      "  type: local",
      "  name: Fixture",
      "  file: fixture.yaml",
      "  updated: 1700000000",
      ...remote("unmetered", "Unmetered", "https://sub.example.com/p?token=x", "{upload: 1048576, download: 2097152, total: 0, expire: 0}"),
      ...remote("metered", "Metered", "https://metered.example.net/s", "{upload: 536870912, download: 536870912, total: 4294967296, expire: 1893499200}"),
      ...remote("markup", JSON.stringify(MARKUP_PROFILE), "https://markup.example.org/s", "{upload: 0, download: 0, total: 0, expire: 0}"),
      ...remote("unreachable", "Unreachable", "http://127.0.0.1:9/s", "{upload: 0, download: 0, total: 0, expire: 0}"),
      "",
    ].join("\n"),
  };
}

live("home page on the live client", () => {
  let h;
  let client;
  let services;
  let test;
  let mixed;
  before(async () => {
    services = await startMediaServices();
    test = await startTestServer();
    h = await startHarness();
    client = await startClient({ files: homeFiles(services.hosts), platformFiles: { "certificates/roots.pem": services.ca } });
    mixed = Number(/kestrin_mixed_port: (\d+)/.exec(readFileSync(join(client.home, "kestrin.yaml"), "utf8"))[1]);
  });
  after(async () => {
    await client?.stop();
    await h?.close();
    await services?.stop();
    test?.close();
  });

  async function open(path = "/") {
    const page = await h.page(null, { locale: "en-US" });
    const log = await routeRecordings(page, defaultRecordings());
    await page.goto(client.enter(path));
    await setWindow(page, client, { visible: true });
    return { page, log };
  }
  const invoke = (page, cmd, args) => page.evaluate(([c, a]) => window.__QUENOR_IPC__.invoke(c, a), [cmd, args]);
  // The client's committed settings, polled from here until `check` holds:
  // waitForFunction takes an async check's promise as truthy and ends at once.
  const committed = (page, check, what) => waitFor(async () => check(await invoke(page, "get_kestrin_config")), what);
  const coreCalls = (method, path) => client.coreRequests().filter((r) => r.method === method && r.path === path);
  const notice = (page, text) => page.locator('[data-testid="notice-stack"]').getByText(text, { exact: true });
  const lookups = async () => (await services.requests()).filter((r) => LOOKUPS.includes(r.host));
  const card = (page, key) => page.locator(`[data-testid="card-${key}"]`);
  // The IP card's line `testId` within 20 s; if it never shows, what the card
  // stood on: its text, the page's calls, the services asked, the client's log.
  async function ipCardShows(page, log, testId) {
    try {
      await page.locator(`[data-testid="${testId}"]`).waitFor({ timeout: 20000 });
    } catch (error) {
      const calls = {};
      for (const c of log) calls[c.cmd] = (calls[c.cmd] ?? 0) + 1;
      const text = await card(page, "ip").innerText().catch((e) => `(no card: ${e.message})`);
      const asked = (await lookups()).map((r) => r.host).join(" ") || "none";
      throw new Error(`${error.message}\ncard: ${text}\ncalls: ${JSON.stringify(calls)}\nservices asked: ${asked}\n${client.appLog().split("\n").slice(-30).join("\n")}`);
    }
  }
  const lineText = (page, id) => page.locator(`[data-testid="${id}"]`).innerText();

  it("every card but info in order, a hidden card after saving, four default tests, modes and TUN", async () => {
    // Under Wine the window's page loaded as the client started: its write of
    // the default tests is awaited here, before this test records its calls.
    if (underWine) {
      const first = await client.windowPage();
      await waitFor(async () => (await invoke(first, "get_kestrin_config")).test_list, "the first load's website tests");
    }
    const { page, log } = await open();
    try {
      await hiddenCardAndModes(page, log);
    } finally {
      // The later tests need every card, whatever this one left.
      await invoke(page, "patch_kestrin_config", { payload: { home_cards: {} } });
      await page.context().close();
    }
  });

  async function hiddenCardAndModes(page, log) {
    await page.locator('[data-testid="card-test"] [data-testid="test-item"]').nth(3).waitFor();
    assert.deepEqual(await page.locator('[data-testid="home-cards"] > [data-card]').evaluateAll((c) => c.map((e) => e.dataset.card)),
      ["profile", "proxy", "network", "mode", "traffic", "test", "ip", "clashinfo", "systeminfo"]);
    const written = log.filter((c) => c.cmd === "patch_kestrin_config" && c.args.payload.test_list);
    // Under Wine the first load wrote the list, and this one must not again.
    assert.equal(written.length, underWine ? 0 : 1);
    const defaults = underWine ? (await invoke(page, "get_kestrin_config")).test_list : written[0].args.payload.test_list;
    assert.deepEqual(defaults.map((i) => i.name), ["Apple", "GitHub", "Google", "YouTube"]);
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="test-item"] img').length === 4);
    const icons = await page.locator('[data-testid="test-item"] img').evaluateAll((imgs) => imgs.map((i) => i.getAttribute("src")));
    assert.ok(icons.every((src) => src.startsWith("data:image/svg+xml")));

    await page.click('[data-testid="home-card-settings"]');
    await page.click('[data-testid="card-toggle-traffic"]');
    await page.click('[data-testid="card-settings-save"]');
    await page.locator('[data-card="traffic"]').waitFor({ state: "detached" });
    // The card goes as soon as the page saves; the client's write may land later on a loaded machine.
    await committed(page, (c) => c.home_cards?.traffic === false, "the hidden traffic card's write");

    await page.click('[data-testid="home-modes"] [data-mode="global"]');
    await page.locator('[data-testid="proxy-card-global"]').getByText("GLOBAL").waitFor();
    assert.equal(await page.locator('[data-testid="proxy-card-group"]').count(), 0);
    await page.click('[data-testid="home-modes"] [data-mode="direct"]');
    await page.waitForFunction(() => document.querySelector('[data-testid="proxy-card-check"]')?.disabled === true);
    assert.equal(await page.locator('[data-testid="card-proxy"] [data-testid="current-node"]').innerText(), "DIRECT");
    assert.equal(await page.locator('[data-testid="proxy-card-node"]').count(), 0);
    await page.click('[data-testid="home-modes"] [data-mode="rule"]');
    // The client's mode command reaches the core after the click returns.
    const lastMode = () => JSON.parse(coreCalls("PATCH", "/configs").at(-1)?.body ?? "{}").mode;
    for (let i = 0; i < 200 && lastMode() !== "rule"; i++) await new Promise((r) => setTimeout(r, 100));
    assert.equal(lastMode(), "rule");

    await page.getByRole("tab", { name: "TUN Mode" }).click();
    if (underWine) return tunAsAdministrator(page, log);
    await page.click('[data-testid="tun-switch"]');
    await page.getByText("TUN mode needs the service", { exact: false }).first().waitFor();
    assert.equal(log.filter((c) => c.cmd === "patch_kestrin_config" && "enable_tun_mode" in c.args.payload).length, 0);
  }

  // Wine runs every program as administrator, and an administrator's core
  // runs TUN without the service: the switch writes at once, both ways.
  async function tunAsAdministrator(page, log) {
    assert.equal((await invoke(page, "get_runtime_state")).isAdmin, true);
    const writes = () => log.filter((c) => c.cmd === "patch_kestrin_config" && "enable_tun_mode" in c.args.payload).map((c) => c.args.payload.enable_tun_mode);
    const status = page.locator('[data-testid="tun-status"]');
    assert.equal(await status.innerText(), "TUN Mode Disabled");
    await page.click('[data-testid="tun-switch"]');
    await status.getByText("TUN Mode Enabled", { exact: true }).waitFor({ timeout: 30000 });
    await committed(page, (c) => c.enable_tun_mode === true, "TUN mode committed on");
    await page.click('[data-testid="tun-switch"]');
    await status.getByText("TUN Mode Disabled", { exact: true }).waitFor({ timeout: 30000 });
    await committed(page, (c) => c.enable_tun_mode === false, "TUN mode committed off");
    // Should the writes differ, the client's last log lines say why.
    assert.deepEqual(writes(), [true, false], client.appLog().split("\n").slice(-40).join("\n"));
    assert.equal(await page.getByText("TUN mode needs the service", { exact: false }).count(), 0);
  }

  it("the IP card shows the first service that passes, asked through the http plugin and the core's mixed port", async () => {
    await services.reset();
    await services.setRules([
      { host: "api.ip.sb", status: 500, body: "down" },
      { host: "ipapi.co", status: 200, headers: [["Content-Type", "text/html"]], body: "<html>rate limited</html>" },
      { host: "ipwho.is", status: 200, headers: JSON_TYPE, body: '{"success":false,"message":"reserved range"}' },
      { host: "get.geojs.io", drop: true, times: 1 },
      {
        host: "ipinfo.io", status: 200, headers: JSON_TYPE,
        body: JSON.stringify({ ip: "198.51.100.20", city: "Osaka", region: "Osaka", country: "JP", loc: "34.6937,135.5023", org: "AS64501 Other Net", timezone: "Asia/Tokyo" }),
      },
    ]);
    const { page, log } = await open();
    await ipCardShows(page, log, "ip-footer");
    const asked = await lookups();
    const hosts = asked.map((r) => r.host);
    const winner = hosts.at(-1);
    assert.ok(["get.geojs.io", "ipinfo.io", "api.ipapi.is"].includes(winner), hosts.join(" "));
    // Each failing service was asked once and left at once; the dropped request was repeated.
    for (const host of LOOKUPS) assert.ok(hosts.filter((h) => h === host).length <= (host === "get.geojs.io" ? 2 : 1), hosts.join(" "));
    if (hosts.includes("get.geojs.io") && winner !== "get.geojs.io") assert.equal(hosts.filter((h) => h === "get.geojs.io").length, 2);
    const [name, version] = [await invoke(page, "plugin:app|name"), await invoke(page, "plugin:app|version")];
    assert.deepEqual([...new Set(asked.map((r) => r.headers["user-agent"]))], [`${name}/${version}`]);
    const fetches = log.filter((c) => c.cmd === "plugin:http|fetch");
    assert.equal(fetches.length, asked.length);
    assert.ok(fetches.every((c) => c.args.proxy.url === `http://127.0.0.1:${mixed}` && c.args.timeout === 5000), JSON.stringify(fetches[0]?.args));

    const osaka = winner === "ipinfo.io";
    assert.equal(await lineText(page, "ip-address"), "••••••••••");
    await page.click('[data-testid="ip-reveal"]');
    assert.equal(await lineText(page, "ip-address"), osaka ? "198.51.100.20" : "203.0.113.7");
    assert.match(await lineText(page, "ip-country"), osaka ? /🇯🇵 JP$/ : /🇯🇵 Japan$/);
    assert.match(await lineText(page, "ip-city"), osaka ? /Osaka$/ : /Tokyo$/);
    assert.match(await lineText(page, "ip-asn"), osaka ? /AS64501 · Other Net$/ : /AS64500 · Example Net$/);
    assert.equal(await lineText(page, "ip-footer"), osaka ? "JP, 135.50, 34.69" : "JP, 139.69, 35.69");
    await services.setRules([]);
    await page.context().close();
  });

  it("the IP card reports every service failing, and Retry fills it", async () => {
    await services.reset();
    await services.setRules([{ host: "*", status: 503, body: "unavailable" }]);
    const { page, log } = await open();
    const error = page.locator('[data-testid="ip-error"]');
    await ipCardShows(page, log, "ip-error");
    assert.match(await error.innerText(), /^Failed to get IP info: [a-z.]+: HTTP 503\n/);
    assert.deepEqual((await lookups()).map((r) => r.host).sort(), [...LOOKUPS].sort());
    await services.setRules([]);
    await error.getByRole("button", { name: "Retry" }).click();
    await ipCardShows(page, log, "ip-footer");
    assert.equal(await lineText(page, "ip-footer"), "JP, 139.69, 35.69");
    assert.match(await lineText(page, "ip-timezone"), /Asia\/Tokyo$/);
    await page.context().close();
  });

  it("website tests: create and edit with their checks, markup as text, a script in an SVG runs nothing, delete, drag to reorder", async () => {
    const { page, log } = await open();
    const items = page.locator('[data-testid="test-item"]');
    await items.nth(3).waitFor();
    const names = () => page.locator('[data-testid="test-name"]').allInnerTexts();
    const stored = async () => (await invoke(page, "get_kestrin_config")).test_list;

    await page.click('[data-testid="test-new"]');
    await page.getByRole("dialog").getByText("Create Test").waitFor();
    await page.click('[data-testid="test-edit-save"]');
    await notice(page, "Enter a name").waitFor();
    const markup = "<img src=x onerror=window.__ran=1>";
    await page.locator('[data-testid="test-edit-name"]').fill(markup);
    await page.click('[data-testid="test-edit-save"]');
    await notice(page, "Enter a test URL").waitFor();
    await page.locator('[data-testid="test-edit-icon"]').fill('<svg xmlns="http://www.w3.org/2000/svg" onload="window.__ran=2"><script>window.__ran=3</script><circle r="4"/></svg>');
    await page.locator('[data-testid="test-edit-url"]').fill(`${test.base}/ok`);
    await page.click('[data-testid="test-edit-save"]');
    await page.getByRole("dialog").waitFor({ state: "detached" });
    await items.nth(4).waitFor();
    assert.deepEqual(await names(), ["Apple", "GitHub", "Google", "YouTube", markup]);
    assert.equal(await items.nth(4).locator('img[src="x"]').count(), 0);
    assert.match(await items.nth(4).locator("img").getAttribute("src"), /^data:image\/svg\+xml/);
    const added = (await stored())[4];
    assert.match(added.uid, /^[A-Za-z0-9_-]{21}$/);
    assert.equal(added.url, `${test.base}/ok`);

    await items.nth(4).getByRole("button", { name: "Test" }).click();
    const badge = items.nth(4).locator('[data-testid="test-delay"]');
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="test-delay"]')[4]?.textContent !== "Test", null, { timeout: 15000 });
    assert.match(await badge.innerText(), /^\d+$/);
    assert.deepEqual(log.filter((c) => c.cmd === "test_delay").map((c) => c.args), [{ url: `${test.base}/ok` }]);
    assert.equal(await page.evaluate(() => window.__ran), undefined);

    await items.nth(4).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Edit" }).click();
    await page.getByRole("dialog").getByText("Edit Test").waitFor();
    assert.equal(await page.locator('[data-testid="test-edit-name"]').inputValue(), markup);
    await page.locator('[data-testid="test-edit-name"]').fill("Local");
    await page.click('[data-testid="test-edit-save"]');
    await page.getByRole("dialog").waitFor({ state: "detached" });
    await page.waitForFunction(() => [...document.querySelectorAll('[data-testid="test-name"]')].at(-1)?.textContent === "Local");
    assert.deepEqual((await stored()).map((i) => [i.uid === added.uid, i.name]).at(-1), [true, "Local"]);

    await items.nth(1).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Delete" }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="test-item"]').length === 4);
    assert.deepEqual(await names(), ["Apple", "Google", "YouTube", "Local"]);

    // Apple dragged onto YouTube's place; the new order is saved once the page is idle.
    const from = await items.nth(0).boundingBox();
    const to = await items.nth(2).boundingBox();
    await page.mouse.move(from.x + from.width / 2, from.y + 10);
    await page.mouse.down();
    await page.mouse.move(to.x + to.width / 2, to.y + 10, { steps: 12 });
    await page.mouse.up();
    await page.waitForFunction(() => [...document.querySelectorAll('[data-testid="test-name"]')].map((e) => e.textContent).join() === "Google,YouTube,Apple,Local");
    for (let i = 0; i < 50 && (await stored()).map((x) => x.name).join() !== "Google,YouTube,Apple,Local"; i++) await page.waitForTimeout(100);
    assert.deepEqual((await stored()).map((x) => x.name), ["Google", "YouTube", "Apple", "Local"]);
    await page.reload();
    await items.nth(3).waitFor();
    assert.deepEqual(await names(), ["Google", "YouTube", "Apple", "Local"]);
    await page.context().close();
  });

  it("group and profile names holding markup show as text, and a group icon's script runs nothing", async () => {
    const { page } = await open("/proxies");
    const header = page.locator(`[data-testid="group-header"][data-group="${MARKUP_GROUP}"]`);
    await header.waitFor();
    assert.match(await header.innerText(), /<b onmouseover=window.__ran=4>Bold<\/b>/);
    assert.equal(await header.locator("b").count(), 0);
    assert.match(await header.locator("img").getAttribute("src"), /^data:image\/svg\+xml/);
    await header.hover();
    await page.click('[data-path="/profile"]');
    const card = page.locator('[data-testid="profile-card"][data-uid="markup"]');
    await card.waitFor();
    assert.match(await card.innerText(), /<img src=x onerror=window.__ran=5>/);
    assert.equal(await page.locator('img[src="x"]').count(), 0);
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => window.__ran), undefined);
    await page.context().close();
  });

  it("the profile card: source host, 0 % of a total of 0 without an expiry line, then usage and expiry of a metered profile", async () => {
    const { page } = await open();
    const profile = card(page, "profile");
    await profile.getByText("Fixture", { exact: true }).waitFor();
    assert.match(await lineText(page, "profile-updated"), /\d{4}-\d\d-\d\d \d\d:\d\d$/);
    assert.equal(await page.locator('[data-testid="profile-percent"]').count(), 0);
    const switchTo = async (uid) => {
      const outcome = await invoke(page, "patch_profiles_config", { profiles: { current: uid } });
      assert.equal(outcome.status, "valid", JSON.stringify(outcome));
    };
    await switchTo("unmetered");
    await profile.getByText("Unmetered", { exact: true }).waitFor();
    assert.match(await profile.innerText(), /From:\s*sub\.example\.com/);
    assert.match(await lineText(page, "profile-usage"), /3\.00 MB \/ 0 B$/);
    assert.equal(await lineText(page, "profile-percent"), "0 %");
    assert.equal(await page.locator('[data-testid="profile-expire"]').count(), 0);
    await switchTo("metered");
    await profile.getByText("Metered", { exact: true }).waitFor();
    assert.match(await lineText(page, "profile-usage"), /1\.00 GB \/ 4\.00 GB$/);
    assert.equal(await lineText(page, "profile-percent"), "25 %");
    assert.match(await lineText(page, "profile-expire"), /2030-01-01$/);
    await switchTo("fixture");
    await page.context().close();
  });

  it("the profile card's update error shows for three seconds, not the eight of other errors", async () => {
    const { page } = await open();
    const profile = card(page, "profile");
    const outcome = await invoke(page, "patch_profiles_config", { profiles: { current: "unreachable" } });
    assert.equal(outcome.status, "valid", JSON.stringify(outcome));
    await profile.getByText("Unreachable", { exact: true }).waitFor();
    // When the card's error notice came and went, by the page's clock (the
    // client's own notice of the failed update is not the card's).
    await page.evaluate(() => {
      window.__errors = [];
      const stack = document.querySelector('[data-testid="notice-stack"]');
      new MutationObserver((changes) => {
        for (const change of changes) {
          for (const node of change.addedNodes) {
            if (node.textContent?.startsWith("Failed to update profile")) window.__errors.push({ node, shown: performance.now(), gone: null });
          }
          for (const node of change.removedNodes) {
            const entry = window.__errors.find((e) => e.node === node);
            if (entry) entry.gone = performance.now();
          }
        }
      }).observe(stack, { childList: true });
    });
    await page.locator('[data-testid="profile-updated"]').click();
    await page.waitForFunction(() => window.__errors.some((e) => e.gone !== null), null, { timeout: 30000 });
    const lasted = await page.evaluate(() => window.__errors.map((e) => (e.gone ?? performance.now()) - e.shown));
    assert.equal(lasted.length, 1, JSON.stringify(lasted));
    assert.ok(lasted[0] >= 2900 && lasted[0] < 6000, JSON.stringify(lasted));
    await invoke(page, "patch_profiles_config", { profiles: { current: "fixture" } });
    await page.context().close();
  });

  it("three quick clicks on the system proxy switch write at most two values, the last one final", async () => {
    const { page, log } = await open();
    const toggle = page.locator('[data-testid="sysproxy-switch"] input');
    await card(page, "network").waitFor();
    await page.waitForFunction(() => document.querySelector('[data-testid="sysproxy-switch"] input')?.checked === false);
    // Three clicks within one task: the second and third come while the first write runs.
    await page.evaluate(() => {
      const input = document.querySelector('[data-testid="sysproxy-switch"] input');
      for (let i = 0; i < 3; i++) input.click();
    });
    const writes = () => log.filter((c) => c.cmd === "patch_kestrin_config" && "enable_system_proxy" in c.args.payload).map((c) => c.args.payload.enable_system_proxy);
    await page.getByText("System Proxy Enabled").waitFor({ timeout: 15000 });
    for (let i = 0; i < 30 && (await invoke(page, "get_sys_proxy")).enable !== true; i++) await page.waitForTimeout(100);
    await page.waitForTimeout(500);
    assert.ok(writes().length <= 2 && writes().at(-1) === true, JSON.stringify(writes()));
    assert.equal((await invoke(page, "get_kestrin_config")).enable_system_proxy, true);
    assert.deepEqual(await invoke(page, "get_sys_proxy"), { ...(await invoke(page, "get_sys_proxy")), enable: true, server: `127.0.0.1:${mixed}` });
    assert.equal(await toggle.isChecked(), true);
    await toggle.click();
    await page.getByText("System Proxy Disabled").waitFor({ timeout: 15000 });
    await page.context().close();
  });

  it("automatic delay detection checks the shown node through the core soon after the card shows", async () => {
    // Switched on from a page without the card, so only the page below measures.
    const { page: setup } = await open("/settings");
    await invoke(setup, "patch_kestrin_config", { payload: { enable_auto_delay_detection: true } });
    await setup.context().close();
    const delays = () => client.coreRequests().filter((r) => r.method === "GET" && decodeURIComponent(r.path) === "/proxies/hk-1/delay").length;
    const before = delays();
    const { page } = await open();
    await page.locator('[data-testid="card-proxy"] [data-testid="current-node"]').getByText("hk-1").waitFor();
    // The core answers the closed test address as a timeout: the first try and its retry.
    for (let i = 0; i < 50 && delays() < before + 2; i++) await page.waitForTimeout(100);
    assert.equal(delays(), before + 2);
    await page.waitForFunction(() => document.querySelector('[data-testid="delay-word"]')?.dataset.delay === "0");
    assert.equal(await page.locator('[data-testid="delay-word"]').innerText(), "Timeout");
    await invoke(page, "patch_kestrin_config", { payload: { enable_auto_delay_detection: false } });
    await page.context().close();
  });

  it("the current node card counts each group's rules from the core's rule list read once, polls its group's chain with each level's current member alone, reads a level's members as its selector opens, and the page never reads the whole proxy view", async () => {
    const rulesBefore = coreCalls("GET", "/rules").length;
    const { page, log } = await open();
    await page.locator('[data-testid="clashinfo-rules"]').getByText("6").waitFor();
    await page.click('[data-testid="proxy-card-group"]');
    const options = await page.getByRole("option").allInnerTexts();
    assert.deepEqual(options, ["Proxy — Default · 2 rules", "Auto — 1 rules"]);
    await page.keyboard.press("Escape");
    assert.equal(coreCalls("GET", "/rules").length - rulesBefore, 1);
    assert.equal(log.filter((c) => c.cmd === "get_proxy_view" || c.cmd === "get_proxy_view_if_changed").length, 0);
    assert.ok(log.some((c) => c.cmd === "get_current_node_view" && c.args?.group === "Proxy"), JSON.stringify(log.map((c) => c.cmd)));
    // The answer holds each level's current member alone, and the records they name.
    const card = await invoke(page, "get_current_node_view", { group: "Proxy", open: null, known: null });
    const { view } = card;
    for (const g of view.groups.filter((g) => g.members.length > 0)) assert.deepEqual(g.members.map((m) => m.name), [g.now], g.name);
    assert.ok(view.groups.some((g) => g.name === "Proxy" && g.members.length === 1));
    const named = new Set(view.groups.flatMap((g) => g.members.filter((m) => m.kind === "node").map((m) => m.recordId)));
    assert.deepEqual(Object.keys(view.records).filter((id) => id !== view.direct && !named.has(id)), []);
    assert.equal(view.global.members.length, 0);
    const again = await invoke(page, "get_current_node_view", { group: "Proxy", open: null, known: card.fingerprint });
    assert.deepEqual(again, { fingerprint: card.fingerprint, view: null });
    // Opening the first level's selector reads all its members.
    const opened = log.length;
    await page.locator('[data-testid="proxy-card-node"]').first().click();
    await page.getByRole("option").nth(1).waitFor();
    assert.ok(log.slice(opened).some((c) => c.cmd === "get_current_node_view" && c.args?.open === "Proxy"), JSON.stringify(log.slice(opened)));
    await page.keyboard.press("Escape");
    await page.context().close();
  });

  it("the core information card restarts the core", async () => {
    const { page, log } = await open();
    const before = coresOf(client.home);
    await page.click('[data-testid="core-restart"]');
    await notice(page, "Clash Core Restarted").waitFor({ timeout: 20000 });
    assert.notDeepEqual(coresOf(client.home), before);
    assert.equal(log.filter((c) => c.cmd === "restart_core").length, 1);

    await page.context().close();
  });

  it("the traffic card's graph draws the history, switches lines on a click, tells the point under the pointer, and goes with traffic_graph", async () => {
    const { page } = await open();
    const graph = page.locator('[data-testid="traffic-graph"]');
    const canvas = graph.locator("canvas");
    await canvas.waitFor();
    await page.waitForFunction(() => {
      const c = document.querySelector('[data-testid="traffic-graph"] canvas');
      return c.width > 0 && c.getContext("2d").getImageData(0, 0, c.width, c.height).data.some((v) => v !== 0);
    });
    assert.equal(await canvas.getAttribute("data-smooth"), "true");
    await canvas.click();
    assert.equal(await canvas.getAttribute("data-smooth"), "false");
    await graph.locator('[data-range="1"]').click();
    assert.equal(await graph.locator('[data-range="1"]').getAttribute("class").then((c) => c.includes("contained")), true);
    const box = await canvas.boundingBox();
    await page.mouse.move(box.x + box.width - 20, box.y + box.height / 2);
    const tip = page.locator('[data-testid="traffic-tip"]');
    await tip.waitFor();
    assert.match(await tip.innerText(), /^Upload: .+\/s\nDownload: .+\/s\n(\d\d:\d\d:\d\d|Unknown time)$/);
    await invoke(page, "patch_kestrin_config", { payload: { traffic_graph: false } });
    await graph.waitFor({ state: "detached" });
    await invoke(page, "patch_kestrin_config", { payload: { traffic_graph: true } });
    await graph.waitFor();
    await page.context().close();
  });

  it("screenshots of the home page, light and dark", async (t) => {
    const dir = process.env.QUENOR_SCREENSHOTS;
    if (!dir) return t.skip("QUENOR_SCREENSHOTS names no folder");
    const { page } = await open();
    await page.locator('[data-testid="ip-footer"]').waitFor({ timeout: 20000 });
    await page.locator('[data-testid="test-item"]').nth(3).waitFor();
    // The top of the page, the traffic card, then the lower cards scrolled into view.
    const shoot = async (theme) => {
      await page.locator('[data-testid="home-cards"]').evaluate((e) => e.parentElement.scrollTo(0, 0));
      await page.waitForTimeout(800);
      await page.screenshot({ path: join(dir, `home-${theme}.png`) });
      await page.locator('[data-card="traffic"]').evaluate((e) => e.scrollIntoView({ block: "center" }));
      await page.waitForTimeout(500);
      await page.screenshot({ path: join(dir, `home-${theme}-traffic.png`) });
      await page.locator('[data-card="systeminfo"]').scrollIntoViewIfNeeded();
      await page.waitForTimeout(500);
      await page.screenshot({ path: join(dir, `home-${theme}-lower.png`) });
    };
    await shoot("light");
    await invoke(page, "patch_kestrin_config", { payload: { theme_mode: "dark" } });
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark" || getComputedStyle(document.body).colorScheme === "dark");
    await shoot("dark");
    await invoke(page, "patch_kestrin_config", { payload: { theme_mode: "light" } });
    await page.context().close();
  });

  // Last: where a service program is installed beside the client, the core moves onto it.
  it("the sidecar running mode asks the client to install the service", async () => {
    const { page, log } = await open();
    await page.locator('[data-testid="running-mode"]').getByText(sidecarModeText).click();
    await notice(page, "Installing the service...").waitFor();
    const stack = page.locator('[data-testid="notice-stack"]');
    await stack.getByText(/Failed to install the service|Service installed|The service could not run the core/).first().waitFor({ timeout: 30000 });
    assert.equal(log.filter((c) => c.cmd === "install_service").length, 1);
    await page.context().close();
  });
});

live("home page on a live client without a profile", () => {
  let h;
  let client;
  before(async () => {
    h = await startHarness();
    // The IP card stays off: without the services' stand-in its lookups would leave for the public services.
    client = await startClient({ settings: "home_cards: {ip: false}\n" });
  });
  after(async () => {
    await client?.stop();
    await h?.close();
  });

  async function open() {
    const page = await h.page(null, { locale: "en-US" });
    const log = await routeRecordings(page, defaultRecordings());
    await page.goto(client.enter("/"));
    await setWindow(page, client, { visible: true });
    return { page, log };
  }

  it("offers the import box, which opens the profiles page", async () => {
    const { page } = await open();
    const box = page.locator('[data-testid="profile-import"]');
    await box.getByText("Click to import subscription").waitFor();
    await box.getByText("Import Profiles", { exact: true }).waitFor();
    await box.click();
    await page.locator('[data-testid="profiles-page"]').waitFor();
    assert.equal(new URL(page.url()).pathname, "/profile");
    await page.context().close();
  });

  it("with the core stopped, switching the system proxy on shows the core-not-ready error and the switch stays off", async () => {
    const { page, log } = await open();
    await page.locator('[data-testid="sysproxy-switch"]').waitFor();
    const cores = coresOf(client.home);
    assert.equal(cores.length, 1, "one core of this home");
    process.kill(cores[0], "SIGKILL");
    for (let i = 0; i < 100 && !client.appLog().includes("Core running mode changed: Sidecar -> NotRunning"); i++) await page.waitForTimeout(100);
    // The page's alert comes once the core has stayed down a moment and moves
    // the cards below it: the click waits for it, or it could land elsewhere.
    await page.locator('[data-testid="core-stopped"]').getByText("Core Not Running").waitFor({ timeout: 10000 });
    await page.click('[data-testid="sysproxy-switch"] input');
    await page.locator('[data-testid="notice-stack"]').getByText("The core is not running, start it or install or repair the service", { exact: true }).waitFor();
    await page.waitForTimeout(300);
    assert.equal(await page.locator('[data-testid="sysproxy-switch"] input').isChecked(), false);
    assert.equal(log.filter((c) => c.cmd === "patch_kestrin_config" && "enable_system_proxy" in c.args.payload).length, 0);
    await page.context().close();
  });
});
