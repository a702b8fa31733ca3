import assert from "node:assert/strict";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { fixtureFiles } from "./fixture-profile.mjs";
import { startHarness } from "./harness.mjs";
import { coresOf, programPath, setWindow, startClient } from "./live-client.mjs";
import { defaultRecordings, routeRecordings } from "./live-recordings.mjs";

const live = programPath ? describe : describe.skip;

// The delay tests' address: /ok answers 204, /stall never answers; counts requests at once.
function startTestServer() {
  const stats = { active: 0, peak: 0, hits: {} };
  const server = createServer((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    stats.hits[path] = (stats.hits[path] ?? 0) + 1;
    if (path === "/stall") return;
    stats.active++;
    stats.peak = Math.max(stats.peak, stats.active);
    setTimeout(() => {
      stats.active--;
      res.writeHead(204).end();
    }, 40);
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve({ base: `http://127.0.0.1:${server.address().port}`, stats, close: () => server.closeAllConnections() || server.close() })),
  );
}

live("pages on the live client with the fixture profile", () => {
  let h;
  let client;
  let test;
  before(async () => {
    test = await startTestServer();
    h = await startHarness();
    client = await startClient({ files: fixtureFiles(test.base), settings: "default_latency_timeout: 1500\n" });
  });
  after(async () => {
    await client?.stop();
    await h?.close();
    test?.close();
  });

  async function open(path) {
    const page = await h.page(null, { locale: "en-US" });
    const log = await routeRecordings(page, defaultRecordings());
    await page.goto(client.enter(path));
    await setWindow(page, client, { visible: true });
    return { page, log };
  }
  const coreCalls = (method, path) => client.coreRequests().filter((r) => r.method === method && r.path === path);
  const group = (page, name) => page.locator(`[data-testid="group-header"][data-group="${name}"]`);
  const node = (page, name) => page.locator(`[data-testid="proxy-node"][data-name="${name}"]`);

  it("selects a node in the stand-in core, shows markup names as text, and checks 50 nodes at most 10 at once", async () => {
    const { page, log } = await open("/proxies");
    await group(page, "Proxy").click();
    await node(page, "hk-2").click();
    await page.waitForFunction(() => document.querySelector('[data-testid="proxy-node"][data-name="hk-2"]')?.dataset.selected === "true");
    assert.deepEqual(coreCalls("PUT", "/proxies/Proxy").map((r) => JSON.parse(r.body)), [{ name: "hk-2" }]);
    // The first read holds no view; every later one names the fingerprint of the view the page holds.
    const reads = () => log.filter((c) => c.cmd === "get_proxy_view_if_changed").map((c) => c.args.known);
    for (let i = 0; i < 50 && reads().length < 2; i++) await page.waitForTimeout(100);
    assert.equal(reads()[0], null, JSON.stringify(reads()));
    assert.ok(reads().length >= 2 && reads().slice(1).every((known) => /^[0-9a-f]{16}$/.test(known)), JSON.stringify(reads()));
    assert.equal(log.filter((c) => c.cmd === "get_proxy_view").length, 0);
    const markup = node(page, "<img src=x onerror=alert(1)>");
    assert.equal(await markup.locator("img").count(), 0);
    assert.match(await markup.innerText(), /<img src=x onerror=alert\(1\)>/);

    await group(page, "Proxy").click();
    await group(page, "Many").click();
    await group(page, "Many").locator('[data-testid="tool-url"]').click();
    await group(page, "Many").locator('[data-testid="group-test-url"]').fill(`${test.base}/ok`);
    const before = test.stats.hits["/ok"] ?? 0;
    await group(page, "Many").locator('[data-testid="tool-check"]').click();
    await page.waitForFunction(() => {
      const shown = [...document.querySelectorAll('[data-testid="proxy-node"] [data-testid="node-delay"]')];
      return shown.length > 0 && shown.every((e) => Number(e.dataset.delay) > 0 && Number(e.dataset.delay) < 100000);
    }, null, { timeout: 20000 });
    const deadline = Date.now() + 15000;
    while ((test.stats.hits["/ok"] ?? 0) - before < 50 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    assert.ok((test.stats.hits["/ok"] ?? 0) - before >= 50, `requests: ${(test.stats.hits["/ok"] ?? 0) - before}`);
    // Every node of the group was measured through the stand-in core.
    const measured = () => new Set(client.coreRequests().map((r) => /^\/proxies\/(n\d\d)\/delay$/.exec(decodeURIComponent(r.path))?.[1]).filter(Boolean));
    while (measured().size < 50 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    assert.equal(measured().size, 50);
    assert.ok(test.stats.peak <= 10 && test.stats.peak > 1, `peak ${test.stats.peak}`);
    await page.context().close();
  });

  it("a stalled node reads Timeout after its retry; an ftp test address tests nothing", async () => {
    const { page } = await open("/proxies");
    await group(page, "Slow").click();
    await group(page, "Slow").locator('[data-testid="tool-url"]').click();
    await group(page, "Slow").locator('[data-testid="group-test-url"]').fill(`${test.base}/stall`);
    await group(page, "Slow").locator('[data-testid="tool-check"]').click();
    await node(page, "hk-1").getByText("Timeout").waitFor({ timeout: 8000 });
    assert.equal(test.stats.hits["/stall"], 2, "the first try and its retry");

    await group(page, "Auto").click();
    await group(page, "Auto").locator('[data-testid="tool-url"]').click();
    await group(page, "Auto").locator('[data-testid="group-test-url"]').fill("ftp://example.com/x");
    const hits = test.stats.hits["/ok"] ?? 0;
    await group(page, "Auto").locator('[data-testid="tool-check"]').click();
    await page.getByText("Test URL must start with http:// or https://").waitFor();
    await page.waitForTimeout(700);
    assert.equal(test.stats.hits["/ok"] ?? 0, hits);
    await page.context().close();
  });

  it("the filter and sort apply and the header state survives a reload", async () => {
    const { page } = await open("/proxies");
    await group(page, "Proxy").click();
    await group(page, "Proxy").locator('[data-testid="tool-filter"]').click();
    await page.locator('[data-testid="group-filter"]').fill("hk");
    await page.waitForTimeout(900);
    assert.deepEqual(await page.locator('[data-testid="proxy-node"]').evaluateAll((n) => n.map((e) => e.dataset.name)), ["hk-1", "hk-2"]);
    await page.locator('[data-testid="group-filter"]').fill("type=direct");
    await page.waitForTimeout(900);
    assert.deepEqual(await page.locator('[data-testid="proxy-node"]').evaluateAll((n) => n.map((e) => e.dataset.name)), ["DIRECT"]);
    await page.waitForTimeout(100);
    await page.reload();
    await page.locator('[data-testid="group-filter"]').waitFor();
    assert.equal(await page.locator('[data-testid="group-filter"]').inputValue(), "type=direct");
    await page.context().close();
  });

  it("the navigator marks each group with its first character in the page's fonts, emoji font included", async () => {
    const { page } = await open("/proxies");
    const marks = page.locator('[data-testid="jump-navigator"] button');
    await marks.first().waitFor();
    assert.deepEqual(await marks.allInnerTexts(), ["P", "A", "F", "S", "M"]);
    const fonts = await marks.first().evaluate((b) => [getComputedStyle(b).fontFamily, getComputedStyle(document.body).fontFamily]);
    assert.equal(fonts[0], fonts[1]);
    assert.match(fonts[0], /"twemoji mozilla"$/);
    await page.context().close();
  });

  it("mode buttons change the stand-in core's mode: global shows GLOBAL, direct shows Direct Mode", async () => {
    const { page } = await open("/proxies");
    await page.click('[data-testid="proxies-modes"] [data-mode="global"]');
    await group(page, "GLOBAL").waitFor();
    await page.click('[data-testid="proxies-modes"] [data-mode="direct"]');
    await page.getByText("Direct Mode").waitFor();
    assert.equal(await page.locator('[data-testid="group-header"]').count(), 0);
    await page.click('[data-testid="proxies-modes"] [data-mode="rule"]');
    await group(page, "Proxy").waitFor();
    // The page shows the new mode before the core's request log has the write.
    const modes = () => coreCalls("PATCH", "/configs").map((r) => JSON.parse(r.body).mode).slice(-3);
    const deadline = Date.now() + 5000;
    while (modes().at(-1) !== "rule" && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    assert.deepEqual(modes(), ["global", "direct", "rule"]);
    await page.context().close();
  });

  it("chain mode: confirm texts, one node keeps Connect disabled, two connect, Disconnect selects DIRECT", async () => {
    const { page, log } = await open("/proxies");
    await page.click('[data-testid="chain-toggle"]');
    await page.getByText("Chain proxy will significantly reduce network speed.", { exact: false }).waitFor();
    await page.getByText("I understand, enable").click();
    await page.getByText("Proxy Chain Mode").waitFor();
    await node(page, "hk-1").click();
    assert.equal(await page.locator('[data-testid="chain-hint"]').innerText(), "Chain proxy requires at least 2 nodes. Please add one more node.");
    assert.equal(await page.locator('[data-testid="chain-connect"]').isDisabled(), true);
    await page.locator('[data-testid="chain-connect"]').hover({ force: true });
    await page.getByRole("tooltip").getByText("Chain proxy requires at least 2 nodes").waitFor();
    await node(page, "hk-1").click();
    await page.getByText("Proxy node already exists in chain").waitFor();
    await node(page, "jp-1").click();
    await page.click('[data-testid="chain-connect"]');
    await page.locator('[data-testid="chain-disconnect"]').waitFor();
    assert.deepEqual(coreCalls("PUT", "/proxies/Proxy").map((r) => JSON.parse(r.body)).at(-1), { name: "jp-1" });
    assert.equal(await page.evaluate(() => localStorage.getItem("proxy-chain-exit-node")), "jp-1");
    await page.click('[data-testid="chain-disconnect"]');
    await page.locator('[data-testid="chain-connect"]').waitFor();
    assert.deepEqual(coreCalls("PUT", "/proxies/Proxy").map((r) => JSON.parse(r.body)).at(-1), { name: "DIRECT" });
    assert.equal(await page.evaluate(() => localStorage.getItem("proxy-chain-exit-node")), null);
    assert.ok(coreCalls("DELETE", "/connections").length >= 1);
    assert.ok(log.some((c) => c.cmd === "record_selected_node" && c.args.node === "DIRECT"));
    await page.context().close();
  });

  it("proxy providers: one provider's update and Update All, with their texts, reach the core", async () => {
    const { page } = await open("/proxies");
    await page.click('[data-testid="proxy-providers-button"]');
    const sub = page.locator('[data-testid="proxy-provider"]').filter({ hasText: "sub" });
    await sub.getByRole("button", { name: "Update" }).click();
    await page.getByText("sub updated successfully").waitFor();
    await page.click('[data-testid="proxy-providers-update-all"]');
    await page.getByText("All providers updated successfully").waitFor();
    assert.equal(coreCalls("PUT", "/providers/proxies/sub").length, 2);
    await page.context().close();
  });

  it("rules: search, 1-based numbers, policy colours and a provider update", async () => {
    const { page } = await open("/rules");
    await page.locator('[data-testid="rule-row"]').first().waitFor();
    const rows = () => page.locator('[data-testid="rule-row"]').evaluateAll((r) => r.map((e) => [
      e.querySelector('[data-testid="rule-number"]').textContent,
      e.querySelector('[data-testid="rule-payload"]').textContent,
      e.querySelector('[data-testid="rule-policy"]').dataset.color,
    ]));
    assert.deepEqual((await rows()).at(-1), ["6", "-", "secondary"]);
    await page.locator('[data-testid="rules-search"]').fill("example");
    await page.waitForTimeout(200);
    assert.deepEqual(await rows(), [["1", "example.com", "secondary"], ["4", "direct.example.org", "text"]]);
    await page.locator('[data-testid="rules-search"]').fill("ads");
    await page.waitForTimeout(200);
    assert.deepEqual(await rows(), [["3", "ads", "error"]]);
    await page.click('[data-testid="rule-providers-button"]');
    await page.locator('[data-testid="rule-provider"]').filter({ hasText: "ads" }).getByRole("button", { name: "Update" }).click();
    await page.getByText("ads updated successfully").waitFor();
    assert.equal(coreCalls("PUT", "/providers/rules/ads").length, 1);
    await page.context().close();
  });

  it("screenshots of the proxies page, light and dark", async (t) => {
    const dir = process.env.QUENOR_SCREENSHOTS;
    if (!dir) return t.skip("QUENOR_SCREENSHOTS names no folder");
    const { page } = await open("/proxies");
    const invoke = (cmd, args) => page.evaluate(([c, a]) => window.__QUENOR_IPC__.invoke(c, a), [cmd, args]);
    await group(page, "Proxy").click();
    await node(page, "hk-2").waitFor();
    for (const theme of ["light", "dark"]) {
      await invoke("patch_kestrin_config", { payload: { theme_mode: theme } });
      await page.waitForFunction((dark) => (document.documentElement.dataset.theme === "dark") === dark, theme === "dark");
      await page.waitForTimeout(800);
      await page.screenshot({ path: join(dir, `proxies-${theme}.png`) });
    }
    await page.context().close();
  });
});

live("proxies page on live clients without a subscription, without a current one and without a core", () => {
  let h;
  const settings = "home_cards: {ip: false}\n";
  const clients = {
    bare: { settings },
    unchosen: {
      settings,
      files: { "profiles.yaml": "items:\n- uid: plain\n  type: local\n  name: Plain\n  file: plain.yaml\n  updated: 1700000000\n", "profiles/plain.yaml": "proxies: []\n" },
    },
    // A current profile without groups: with the core gone nothing is left to draw.
    plain: {
      settings,
      files: {
        "profiles.yaml": "current: plain\nitems:\n- uid: plain\n  type: local\n  name: Plain\n  file: plain.yaml\n  updated: 1700000000\n",
        "profiles/plain.yaml": "proxies:\n  - {name: only, type: ss, server: 127.0.0.1, port: 9, cipher: aes-128-gcm, password: x}\nrules:\n  - MATCH,DIRECT\n",
      },
    },
    // The provider's first update fails at the core.
    fixture: {
      settings,
      files: fixtureFiles("http://127.0.0.1:9"),
      faults: { routes: [{ method: "PUT", path: "/providers/proxies/sub", status: 503, body: '{"message":"provider busy"}', times: 1 }] },
    },
  };
  before(async () => {
    h = await startHarness();
  });
  after(async () => {
    await h?.close();
  });

  // Each test's client of its own, one at a time: a Windows user runs one client.
  async function withClient(name, body) {
    const client = await startClient(clients[name]);
    try {
      await body(client);
    } finally {
      await client.stop();
    }
  }
  async function open(client, path) {
    const page = await h.page(null, { locale: "en-US" });
    await page.goto(client.enter(path));
    await setWindow(page, client, { visible: true });
    return page;
  }
  const buttons = (page) => page.locator('[data-testid="proxies-empty"] button').allTextContents();

  it("no profile: \"No subscription imported\" with the way to the profiles page", () => withClient("bare", async (bare) => {
    const page = await open(bare, "/proxies");
    await page.locator('[data-testid="proxies-empty"]').getByText("No subscription imported").waitFor();
    assert.deepEqual(await buttons(page), ["Go to Profiles"]);
    await page.getByRole("button", { name: "Go to Profiles" }).click();
    await page.locator('[data-testid="profiles-page"]').waitFor();
    await page.context().close();
  }));

  it("profiles but none current: \"No active subscription\" with the way to the profiles page", () => withClient("unchosen", async (unchosen) => {
    const page = await open(unchosen, "/proxies");
    await page.locator('[data-testid="proxies-empty"]').getByText("No active subscription").waitFor();
    assert.deepEqual(await buttons(page), ["Go to Profiles"]);
    await page.getByRole("button", { name: "Go to Profiles" }).click();
    await page.locator('[data-testid="profiles-page"]').waitFor();
    await page.context().close();
  }));

  it("a failed provider update names the provider and the core's message; Update All runs after it", () => withClient("fixture", async (fixture) => {
    const page = await open(fixture, "/proxies");
    await page.click('[data-testid="proxy-providers-button"]');
    await page.locator('[data-testid="proxy-provider"]').filter({ hasText: "sub" }).getByRole("button", { name: "Update" }).click();
    await page.getByText(/^Failed to update sub: .*provider busy/).waitFor();
    await page.click('[data-testid="proxy-providers-update-all"]');
    await page.getByText("All providers updated successfully").waitFor();
    await page.context().close();
  }));

  it("the core gone: \"Core temporarily unavailable\" with Restart Core and Open Logs Folder; Restart Core brings GLOBAL back", () => withClient("plain", async (plain) => {
    const cores = coresOf(plain.home);
    assert.equal(cores.length, 1);
    process.kill(cores[0], "SIGKILL");
    for (let i = 0; i < 100 && !plain.appLog().includes("Core running mode changed: Sidecar -> NotRunning"); i++) await new Promise((r) => setTimeout(r, 100));
    const page = await open(plain, "/proxies");
    await page.locator('[data-testid="proxies-empty"]').getByText("Core temporarily unavailable").waitFor({ timeout: 30000 });
    assert.deepEqual(await buttons(page), ["Restart Core", "Open Logs Folder"]);
    await page.getByRole("button", { name: "Restart Core" }).click();
    await page.locator('[data-testid="group-header"][data-group="GLOBAL"]').waitFor({ timeout: 30000 });
    assert.equal(coresOf(plain.home).length, 1);
    await page.context().close();
  }));
});
