import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { connect, createServer } from "node:net";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { parse } from "yaml";

import { fixtureFiles } from "./fixture-profile.mjs";
import { startHarness } from "./harness.mjs";
import { freePort, programPath, setWindow, startClient } from "./live-client.mjs";
import { defaultRecordings, routeRecordings } from "./live-recordings.mjs";

const live = programPath ? describe : describe.skip;

// A loopback server that keeps sending a chunk every 50 ms until the peer goes.
function startStreamServer() {
  const sockets = new Set();
  const server = createServer((socket) => {
    sockets.add(socket);
    const timer = setInterval(() => socket.write(Buffer.alloc(2048, 120)), 50);
    socket.on("error", () => undefined);
    socket.on("close", () => {
      clearInterval(timer);
      sockets.delete(socket);
    });
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve({ port: server.address().port, close: () => { for (const s of sockets) s.destroy(); server.close(); } })),
  );
}

// A CONNECT tunnel through the core's mixed port; `ended` settles when the core drops it.
function tunnel(mixedPort, target) {
  return new Promise((resolve, reject) => {
    const socket = connect(mixedPort, "127.0.0.1");
    const state = { received: 0, ended: null, socket };
    state.ended = new Promise((done) => socket.on("close", done));
    let head = "";
    socket.on("error", () => undefined);
    socket.on("data", (chunk) => {
      if (head !== null) {
        head += chunk.toString("latin1");
        if (!head.includes("\r\n\r\n")) return;
        if (!head.startsWith("HTTP/1.1 200")) return reject(new Error(`tunnel refused: ${head}`));
        head = null;
        return resolve(state);
      }
      state.received += chunk.length;
    });
    socket.once("connect", () => (state.port = socket.localPort) && socket.write(`CONNECT ${target} HTTP/1.1\r\nHost: ${target}\r\n\r\n`));
  });
}

const within = (promise, ms, what) =>
  Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error(`${what} did not happen within ${ms} ms`)), ms))]);

// The fixture profile with a rules item, and the core naming each session's process.
function withRules(files) {
  return {
    ...files,
    "profiles/fixture.yaml": `find-process-mode: always\n${files["profiles/fixture.yaml"]}`,
    "profiles.yaml": [
      "current: fixture",
      "items:",
      "- uid: fixture",
      "  type: local",
      "  name: Fixture",
      "  file: fixture.yaml",
      "  updated: 1700000000",
      "  option: {rules: rfix}",
      "- uid: rfix",
      "  type: rules",
      "  name: Rules",
      "  file: rfix.yaml",
      "  updated: 1700000000",
      "",
    ].join("\n"),
    "profiles/rfix.yaml": "prepend:\n  - IP-CIDR,127.0.0.1/32,DIRECT,no-resolve\nappend: []\ndelete: []\nnote: kept\n",
  };
}

live("connections, logs and unlock pages on the live client", () => {
  let h;
  let client;
  let server;
  let mixed;
  before(async () => {
    server = await startStreamServer();
    h = await startHarness();
    client = await startClient({ files: withRules(fixtureFiles("http://127.0.0.1:9")) });
    mixed = Number(/kestrin_mixed_port: (\d+)/.exec(readFileSync(join(client.home, "kestrin.yaml"), "utf8"))[1]);
  });
  after(async () => {
    await client?.stop();
    await h?.close();
    server?.close();
  });

  async function open(path, recordings = {}) {
    const page = await h.page(null, { locale: "en-US" });
    const log = await routeRecordings(page, { ...defaultRecordings(), ...recordings });
    await page.goto(client.enter(path));
    await setWindow(page, client, { visible: true });
    return { page, log };
  }
  // A tunnel's row, found by its source port.
  const row = (page, t) =>
    page.locator('[data-testid="connection-row"]').filter({ has: page.locator('[data-field="source"]').getByText(`127.0.0.1:${t.port}`, { exact: true }) });
  const hostCells = (page) => page.locator('[data-testid="connection-row"] [data-field="host"]').allInnerTexts();

  it("lists real connections with host, chains and rule; sorts, hides and resizes columns; closes one and then all", async () => {
    const byName = await tunnel(mixed, `localhost:${server.port}`);
    const byAddress = await tunnel(mixed, `127.0.0.1:${server.port}`);
    const { page } = await open("/connections");
    await row(page, byName).waitFor({ timeout: 10000 });
    const ip = row(page, byAddress);
    await ip.waitFor();
    assert.equal(await row(page, byName).locator('[data-field="host"]').innerText(), `localhost:${server.port}`);
    assert.equal(await ip.locator('[data-field="host"]').innerText(), `127.0.0.1:${server.port}`);
    assert.equal(await ip.locator('[data-field="rule"]').innerText(), "IPCIDR(127.0.0.1/32)");
    assert.equal(await ip.locator('[data-field="chains"]').innerText(), "DIRECT");
    assert.match(await row(page, byName).locator('[data-field="chains"]').innerText(), /^Proxy \/ /);
    assert.match(await row(page, byName).locator('[data-field="rule"]').innerText(), /^match$/i);

    const header = page.locator('[data-testid="column-header"][data-field="host"]');
    const streamOrder = await hostCells(page);
    await header.click();
    assert.deepEqual(await hostCells(page), [...streamOrder].sort());
    await header.click();
    assert.deepEqual(await hostCells(page), [...streamOrder].sort().reverse());
    await header.click();
    assert.equal(await header.getAttribute("data-sort"), "");

    const box = await header.boundingBox();
    const handle = await header.locator('[data-testid="column-resize"]').boundingBox();
    await page.mouse.move(handle.x + 3, handle.y + 10);
    await page.mouse.down();
    await page.mouse.move(handle.x + 63, handle.y + 10, { steps: 4 });
    await page.mouse.up();
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem("connection-table-widths"))).host, box.width + 60);
    await page.mouse.move(handle.x + 60, handle.y + 10);
    await page.mouse.down();
    await page.mouse.move(handle.x - 200, handle.y + 10, { steps: 4 });
    await page.mouse.up();
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem("connection-table-widths"))).host, 140, "kept at the minimum");

    await page.click('[data-testid="columns-button"]');
    for (const field of ["download", "upload", "dlSpeed", "ulSpeed", "chains", "rule", "process", "time", "source", "destination", "type"]) {
      await page.locator(`[data-testid="column-option"][data-field="${field}"] input`).click();
    }
    assert.equal(await page.locator('[data-testid="column-option"][data-field="host"] input').isDisabled(), true);
    await page.keyboard.press("Escape");
    assert.deepEqual(await page.locator('[data-testid="column-header"]').evaluateAll((h) => h.map((e) => e.dataset.field)), ["host"]);
    await page.reload();
    await page.locator('[data-testid="connection-row"]').first().waitFor();
    assert.deepEqual(await page.locator('[data-testid="column-header"]').evaluateAll((h) => h.map((e) => e.dataset.field)), ["host"]);
    await page.click('[data-testid="columns-button"]');
    await page.click('[data-testid="columns-reset"]');
    await page.keyboard.press("Escape");
    assert.equal(await page.locator('[data-testid="column-header"]').count(), 12);
    assert.equal(await page.evaluate(() => localStorage.getItem("connection-table-widths")), null);

    const before = byName.received;
    await row(page, byName).locator('[data-field="host"]').click();
    await page.click('[data-testid="detail-close"]');
    await within(byName.ended, 5000, "the closed connection's end");
    assert.ok(byName.received > before);
    // A session of another process, closed by the client after two seconds.
    await new Promise((done) =>
      execFile("/usr/bin/curl", ["-s", "--http0.9", "--max-time", "2", "-x", `http://127.0.0.1:${mixed}`, `http://127.0.0.1:${server.port}/`], () => done()),
    );
    await page.click('[data-testid="tab-closed"]');
    await row(page, byName).waitFor();
    const processes = () => page.locator('[data-testid="connection-row"] [data-field="process"]').allInnerTexts();
    await page.locator('[data-testid="connections-search"]').fill("curl");
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="connection-row"]').length === 1);
    assert.deepEqual(await processes(), ["curl"]);
    await page.locator('[data-testid="connections-search"]').fill("node");
    const nodes = await processes();
    assert.ok(nodes.length >= 1 && nodes.every((p) => p === "node"), JSON.stringify(nodes));
    await page.locator('[data-testid="connections-search"]').fill("");
    await page.click('[data-testid="tab-active"]');
    await page.click('[data-testid="close-all"]');
    await within(byAddress.ended, 5000, "close all");
    await page.locator('[data-testid="connections-empty"]').waitFor();
    await page.context().close();
  });

  it("quick rules: a one-label suffix is refused; an IP-CIDR no-resolve rule is rewritten with the new policy and the core holds it", async () => {
    const byName = await tunnel(mixed, `localhost:${server.port}`);
    const byAddress = await tunnel(mixed, `127.0.0.1:${server.port}`);
    const { page, log } = await open("/connections");
    await row(page, byName).locator('[data-field="host"]').click();
    await page.click('[data-testid="detail-rule"]');
    await page.locator('[data-testid="scope-suffix"]').click();
    await page.click('[data-testid="rule-save"]');
    await page.locator('[data-testid="rule-error"]').getByText("Enter the current domain or a parent domain with at least two labels.").waitFor();
    assert.equal(log.filter((c) => c.cmd === "save_profile_file").length, 0);
    await page.keyboard.press("Escape");

    await row(page, byAddress).locator('[data-field="destination"]').click();
    await page.click('[data-testid="detail-rule"]');
    await page.getByText("Modify rule").waitFor();
    assert.equal(await page.locator('[data-testid="rule-value"]').inputValue(), "127.0.0.1/32");
    await page.locator('[data-testid="rule-value"]').fill("127.0.0.1/33");
    await page.click('[data-testid="rule-save"]');
    await page.getByText("Enter a valid IP/prefix length: 0–32 for IPv4 or 0–128 for IPv6.").waitFor();
    await page.locator('[data-testid="rule-value"]').fill("127.0.0.1/32");
    await page.click('[data-testid="rule-policy"]');
    await page.getByRole("option", { name: "Proxy", exact: true }).click();
    await page.click('[data-testid="rule-save"]');
    await page.getByText("Rule saved and configuration applied.").waitFor({ timeout: 15000 });
    const saved = parse(readFileSync(join(client.home, "profiles", "rfix.yaml"), "utf8"));
    assert.deepEqual(saved, { prepend: ["IP-CIDR,127.0.0.1/32,Proxy,no-resolve"], append: [], delete: [], note: "kept" });
    const rules = await page.evaluate(() => window.__QUENOR_IPC__.invoke("plugin:mihomo|get_rules"));
    assert.ok(rules.rules.some((r) => r.type === "IPCIDR" && r.payload === "127.0.0.1/32" && r.proxy === "Proxy"), JSON.stringify(rules.rules));
    byName.socket.destroy();
    byAddress.socket.destroy();
    await page.context().close();
  });

  it("logs: level from the settings page, type filter, highlight, markup as text, following the bottom, pause closes the stream", async () => {
    const { page, log } = await open("/logs");
    const streams = () => log.filter((c) => c.cmd === "plugin:mihomo|ws_logs").map((c) => c.args.level);
    for (let i = 0; i < 40 && streams().length === 0; i++) await page.waitForTimeout(50);
    assert.deepEqual(streams(), ["INFO"]);
    // Lines logged before the core's socket is open are not streamed: probe until one shows.
    for (let i = 0; i < 50; i++) {
      const probe = await tunnel(mixed, `localhost:${server.port}`);
      probe.socket.destroy();
      await page.waitForTimeout(100);
      if ((await page.locator('[data-testid="log-payload"]').filter({ hasText: `127.0.0.1:${probe.port} ` }).count()) > 0) break;
    }
    await tunnel(mixed, "<b>bold</b>:80").catch(() => undefined);
    const closed = await freePort();
    await tunnel(mixed, `127.0.0.1:${closed}`).catch(() => undefined);
    const markup = page.locator('[data-testid="log-payload"]').filter({ hasText: "<b>bold</b>:80" });
    await markup.first().waitFor({ timeout: 10000 });
    assert.equal(await page.locator('[data-testid="log-payload"] b').count(), 0);
    const warning = page.locator('[data-testid="log-row"][data-type="warning"]').first();
    await warning.waitFor();
    assert.equal(await warning.locator('[data-testid="log-type"]').innerText(), "WARNING");

    await page.click('[data-testid="logs-type"]');
    await page.locator('li[data-value="warn"]').click();
    assert.deepEqual([...new Set(await page.locator('[data-testid="log-row"]').evaluateAll((r) => r.map((e) => e.dataset.type)))], ["warning"]);
    await page.click('[data-testid="logs-type"]');
    await page.locator('li[data-value="all"]').click();
    await page.locator('[data-testid="logs-search"]').fill("localhost");
    const hits = await page.locator('[data-testid="log-hit"]').allInnerTexts();
    assert.ok(hits.length > 0 && hits.every((t) => t.toLowerCase() === "localhost"));
    await page.locator('[data-testid="logs-search"]').fill("");

    for (let i = 0; i < 30; i++) (await tunnel(mixed, `localhost:${server.port}`)).socket.destroy();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="log-row"]').length > 10);
    await page.waitForTimeout(300);
    const atBottom = () => page.evaluate(() => {
      const el = document.querySelector('[data-testid="logs-list"]');
      return el.scrollHeight > el.clientHeight && el.scrollHeight - el.scrollTop - el.clientHeight <= 20;
    });
    assert.equal(await atBottom(), true);

    await page.click('[data-testid="logs-pause"]');
    await page.locator('[data-testid="logs-pause"]').getByText("Resume").waitFor();
    assert.ok(log.some((c) => c.cmd === "plugin:mihomo|ws_disconnect"));
    // Lines already on their way before the pause may still land; count once the list is still.
    let count = await page.locator('[data-testid="log-row"]').count();
    for (let i = 0; i < 20; i++) {
      await page.waitForTimeout(200);
      const now = await page.locator('[data-testid="log-row"]').count();
      if (now === count) break;
      count = now;
    }
    await page.locator('[data-testid="logs-search"]').fill("zzz-after-pause");
    (await tunnel(mixed, `localhost:${server.port}`)).socket.destroy();
    await page.waitForTimeout(400);
    await page.locator('[data-testid="logs-search"]').fill("");
    assert.equal(await page.locator('[data-testid="log-row"]').count(), count);
    await page.click('[data-testid="logs-pause"]');

    // The settings page's core log level also sets the page's level.
    await page.click('[data-path="/settings"]');
    await page.click('[data-testid="setting-log-level"]');
    await page.getByRole("option", { name: "Warn" }).click();
    await page.waitForFunction(() => JSON.parse(localStorage.getItem("clash-log") ?? "{}").logLevel === "WARNING");
    await page.click('[data-path="/logs"]');
    for (let i = 0; i < 40 && streams().at(-1) !== "WARNING"; i++) await page.waitForTimeout(50);
    assert.equal(streams().at(-1), "WARNING");
    await page.context().close();
  });

  it("unlock: stored results merged, Test All replaces cards as items finish, status colours, the empty text", async () => {
    const item = (name, status, region = null, check_time = null) => ({ name, status, region, check_time });
    let release;
    const gate = new Promise((r) => (release = r));
    // Replace the streaming-check commands the client does not register yet.
    const recordings = {
      get_unlock_items: () => [item("Netflix", "Pending"), item("ChatGPT", "Pending"), item("Disney+", "Pending")],
      check_media_unlock: async (args, call, send) => {
        send(args.onComplete, item("Netflix", "Yes", "US", "2025-01-02 03:04:05"));
        await gate;
        send(args.onComplete, item("ChatGPT", "Failed (Network Connection)", null, "2025-01-02 03:04:06"));
        return [item("Netflix", "Yes", "US", "2025-01-02 03:04:05"), item("Disney+", "Unsupported Country/Region", "CN", "2025-01-02 03:04:07"), item("ChatGPT", "Failed (Network Connection)", null, "2025-01-02 03:04:06")];
      },
      check_media_unlock_item: ({ name }) => {
        throw `unknown item ${name}`;
      },
    };
    const page = await h.page(null, { locale: "en-US" });
    await routeRecordings(page, { ...defaultRecordings(), ...recordings });
    await page.addInitScript(() => {
      if (localStorage.getItem("tarnwell_unlock_results") === null)
        localStorage.setItem("tarnwell_unlock_results", JSON.stringify([
          { name: "netflix ", status: "No", region: null, check_time: "2024-12-01 10:00:00" },
          { name: "Netflix", status: "Pending", region: "JP", check_time: null },
        ]));
    });
    await page.goto(client.enter("/unlock"));
    const card = (name) => page.locator(`[data-testid="unlock-card"][data-name="${name}"]`);
    await card("ChatGPT").waitFor();
    assert.deepEqual(await page.locator('[data-testid="unlock-card"]').evaluateAll((c) => c.map((e) => e.dataset.name)), ["ChatGPT", "Disney+", "Netflix"]);
    assert.equal(await card("Netflix").locator('[data-testid="unlock-status"]').innerText(), "No");
    assert.equal(await card("Netflix").locator('[data-testid="unlock-region"]').innerText(), "JP");
    assert.equal(await card("Netflix").locator('[data-testid="unlock-time"]').innerText(), "2024-12-01 10:00:00");
    assert.equal(await card("ChatGPT").locator('[data-testid="unlock-time"]').innerText(), "-- --");

    await page.click('[data-testid="unlock-test-all"]');
    await page.locator('[data-testid="unlock-test-all"]').getByText("Testing...").waitFor();
    await card("Netflix").locator('[data-testid="unlock-status"]').getByText("Yes").waitFor();
    assert.equal(await card("Netflix").locator('[data-testid="unlock-status"]').getAttribute("data-color"), "success");
    assert.equal(await card("ChatGPT").locator('[data-testid="unlock-status"]').innerText(), "Pending");
    release();
    await card("Disney+").locator('[data-testid="unlock-status"]').getByText("Unsupported Country/Region").waitFor();
    assert.deepEqual(await page.locator('[data-testid="unlock-status"]').evaluateAll((c) => c.map((e) => e.dataset.color)), ["error", "error", "success"]);
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem("tarnwell_unlock_results")));
    assert.deepEqual(stored.map((i) => i.name), ["ChatGPT", "Disney+", "Netflix"]);

    await card("Netflix").locator('[data-testid="unlock-test-one"]').click();
    await page.getByText("Detection failed for Netflix", { exact: false }).first().waitFor();

    const empty = await h.page(null, { locale: "en-US" });
    await routeRecordings(empty, { ...defaultRecordings(), get_unlock_items: () => [] });
    await empty.goto(client.enter("/unlock"));
    await empty.locator('[data-testid="unlock-empty"]').getByText("No unlock test items").waitFor();
    assert.equal(await empty.locator('[data-testid="unlock-test-all"]').isDisabled(), true);
    await empty.context().close();
    await page.context().close();
  });
});
