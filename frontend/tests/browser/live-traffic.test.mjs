import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { connect, createServer } from "node:net";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { parse } from "yaml";

import { fixtureFiles } from "./fixture-profile.mjs";
import { startHarness } from "./harness.mjs";
import { freePort, programPath, setWindow, startClient, startMediaServices, waitFor } from "./live-client.mjs";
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

// The fixture profile with a rules item, the core naming each session's
// process and sending the streaming services' names to their stand-in.
function withRules(files, hosts) {
  const profile = `find-process-mode: always\n${hosts}${files["profiles/fixture.yaml"]}`;
  return {
    ...files,
    "profiles/fixture.yaml": profile,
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
      "- uid: other",
      "  type: local",
      "  name: Other",
      "  file: other.yaml",
      "  updated: 1700000000",
      "  option: {rules: rother}",
      "- uid: rother",
      "  type: rules",
      "  name: Other rules",
      "  file: rother.yaml",
      "  updated: 1700000000",
      "",
    ].join("\n"),
    "profiles/rfix.yaml": "prepend:\n  - IP-CIDR,127.0.0.1/32,DIRECT,no-resolve\nappend: []\ndelete: []\nnote: kept\n",
    "profiles/other.yaml": profile,
    "profiles/rother.yaml": "prepend: []\nappend: []\ndelete: []\n",
  };
}

live("connections, logs and unlock pages on the live client", () => {
  let h;
  let client;
  let server;
  let services;
  let mixed;
  before(async () => {
    server = await startStreamServer();
    services = await startMediaServices();
    h = await startHarness();
    client = await startClient({
      files: withRules(fixtureFiles("http://127.0.0.1:9"), services.hosts),
      platformFiles: { "certificates/roots.pem": services.ca },
    });
    mixed = Number(/kestrin_mixed_port: (\d+)/.exec(readFileSync(join(client.home, "kestrin.yaml"), "utf8"))[1]);
  });
  after(async () => {
    await client?.stop();
    await h?.close();
    await services?.stop();
    server?.close();
  });

  async function open(path) {
    const page = await h.page(null, { locale: "en-US" });
    const log = await routeRecordings(page, defaultRecordings());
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
    // The table is made to fit the window: the drag starts from the width the column is drawn at.
    await page.mouse.move(handle.x + 123, handle.y + 10, { steps: 4 });
    await page.mouse.up();
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem("connection-table-widths"))).host, box.width + 120);
    const widened = await header.locator('[data-testid="column-resize"]').boundingBox();
    await page.mouse.move(widened.x + 3, widened.y + 10);
    await page.mouse.down();
    await page.mouse.move(widened.x - 200, widened.y + 10, { steps: 4 });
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

  it("every header shows whole and the table scrolls sideways; the detail closes on Esc, an outside click and the switch to the list; a closed connection shows no speed", async () => {
    const streaming = await tunnel(mixed, `localhost:${server.port}`);
    const { page } = await open("/connections");
    await row(page, streaming).waitFor();
    const headers = page.locator('[data-testid="connections-header"] [data-testid="column-header"]');
    const cut = await headers.evaluateAll((list) => list.filter((h) => h.scrollWidth > h.clientWidth).map((h) => `${h.textContent} ${h.clientWidth}`));
    assert.deepEqual(cut, []);
    const scroller = await page.locator('[data-testid="connections-header"]').evaluate((h) => {
      const s = h.parentElement.parentElement;
      s.scrollLeft = s.scrollWidth;
      return { scrolled: s.scrollLeft, right: s.getBoundingClientRect().right };
    });
    assert.ok(scroller.scrolled > 0, "the table does not scroll sideways");
    const last = await headers.last().boundingBox();
    assert.ok(Math.abs(last.x + last.width - scroller.right) <= 1, `the last column ends at ${last.x + last.width}, the table at ${scroller.right}`);
    const detail = page.locator('[data-testid="connection-detail"]');
    const openDetail = async () => {
      await row(page, streaming).locator('[data-field="host"]').click();
      await detail.waitFor();
    };
    await openDetail();
    await page.keyboard.press("Escape");
    await detail.waitFor({ state: "detached" });
    await openDetail();
    await page.getByRole("heading", { name: "Connections" }).click();
    await detail.waitFor({ state: "detached" });
    await openDetail();
    await page.click('[data-testid="layout-list"]');
    await detail.waitFor({ state: "detached" });
    await page.click('[data-testid="layout-table"]');

    streaming.socket.destroy();
    await page.click('[data-testid="tab-closed"]');
    await row(page, streaming).waitFor();
    assert.equal(await row(page, streaming).locator('[data-field="dlSpeed"]').innerText(), "-");
    await row(page, streaming).locator('[data-field="host"]').click();
    assert.equal(await page.locator('[data-testid="detail-field-dlSpeed"]').innerText(), "-");
    assert.notEqual(await page.locator('[data-testid="detail-field-downloaded"]').innerText(), "-");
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

  it("quick rules: the dialog keeps the profile it was opened for, refuses a switch on reading and on saving, and retries a failed read", async () => {
    const byAddress = await tunnel(mixed, `127.0.0.1:${server.port}`);
    const { page, log } = await open("/connections");
    const rules = join(client.home, "profiles", "rfix.yaml");
    const other = join(client.home, "profiles", "rother.yaml");
    const kept = readFileSync(rules, "utf8");
    const otherKept = readFileSync(other, "utf8");
    const switchTo = async (uid) => {
      const outcome = await page.evaluate((u) => window.__QUENOR_IPC__.invoke("patch_profiles_config", { profiles: { current: u } }), uid);
      assert.equal(outcome.status, "valid", JSON.stringify(outcome));
    };
    const changed = "The active profile changed. Close this dialog and add the rule again.";
    const readError = page.locator('[data-testid="rule-read-error"]');
    const save = page.locator('[data-testid="rule-save"]');

    writeFileSync(rules, "- not\n- a mapping\n");
    await row(page, byAddress).locator('[data-field="destination"]').click();
    await page.click('[data-testid="detail-rule"]');
    await readError.getByText("The rule extension must be a YAML mapping.").waitFor();
    assert.equal(await save.isDisabled(), true);

    // Retried after a switch to another profile with its own rules item.
    await switchTo("other");
    writeFileSync(rules, kept);
    await readError.getByRole("button", { name: "Retry" }).click();
    await readError.getByText(changed).waitFor();
    assert.equal(await save.isDisabled(), true);
    await switchTo("fixture");
    await readError.getByRole("button", { name: "Retry" }).click();
    await readError.waitFor({ state: "detached" });
    await page.getByText("Modify rule").waitFor();
    assert.equal(await save.isDisabled(), false);

    await switchTo("other");
    await page.click('[data-testid="rule-policy"]');
    await page.getByRole("option", { name: "DIRECT", exact: true }).click();
    await save.click();
    await page.locator('[data-testid="rule-error"]').getByText(changed).waitFor();
    assert.equal(log.filter((c) => c.cmd === "save_profile_file").length, 0);
    assert.equal(readFileSync(rules, "utf8"), kept);
    assert.equal(readFileSync(other, "utf8"), otherKept);

    await switchTo("fixture");
    await save.click();
    await page.getByText("Rule saved and configuration applied.").waitFor({ timeout: 15000 });
    assert.deepEqual(parse(readFileSync(rules, "utf8")).prepend, ["IP-CIDR,127.0.0.1/32,DIRECT,no-resolve"]);
    assert.equal(readFileSync(other, "utf8"), otherKept);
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
    // Node names in lines may hold flags: the emoji font ends the monospaced list.
    assert.match(await warning.evaluate((r) => getComputedStyle(r).fontFamily), /^monospace, .*"twemoji mozilla"$/);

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
    // A line the core logs once paused never shows: not while paused, nor after the resume.
    const search = page.locator('[data-testid="logs-search"]');
    const paused = await tunnel(mixed, `localhost:${server.port}`);
    paused.socket.destroy();
    const pausedLine = `127.0.0.1:${paused.port} `;
    await waitFor(async () => (await page.evaluate(() => window.__QUENOR_IPC__.invoke("get_clash_logs"))).some((l) => l.includes(pausedLine)), "the core to log the paused line");
    await search.fill(pausedLine);
    await page.locator('[data-testid="logs-empty"]').waitFor();
    await page.click('[data-testid="logs-pause"]');
    await page.locator('[data-testid="logs-pause"]').getByText("Pause").waitFor();
    let resumed;
    for (let i = 0; i < 50 && !resumed; i++) {
      const probe = await tunnel(mixed, `localhost:${server.port}`);
      probe.socket.destroy();
      await search.fill(`127.0.0.1:${probe.port} `);
      if (await page.locator('[data-testid="log-row"]').first().waitFor({ timeout: 1000 }).then(() => true, () => false)) resumed = probe;
    }
    assert.ok(resumed, "no line after the resume");
    await search.fill(pausedLine);
    await page.locator('[data-testid="logs-empty"]').waitFor();
    await search.fill("");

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

  it("logs at debug: the settings page's Debug reopens the stream and the core's debug lines arrive and filter", async () => {
    const { page, log } = await open("/settings");
    const streams = () => log.filter((c) => c.cmd === "plugin:mihomo|ws_logs").map((c) => c.args.level);
    const level = async (name, stored) => {
      await page.click('[data-path="/settings"]');
      await page.click('[data-testid="setting-log-level"]');
      await page.getByRole("option", { name, exact: true }).click();
      await page.waitForFunction((l) => JSON.parse(localStorage.getItem("clash-log") ?? "{}").logLevel === l, stored);
      await page.click('[data-path="/logs"]');
      for (let i = 0; i < 40 && streams().at(-1) !== stored; i++) await page.waitForTimeout(50);
      assert.equal(streams().at(-1), stored);
    };
    const payloads = page.locator('[data-testid="log-payload"]');
    // Dials until its route line shows, so the stream is known to be open.
    const dialShown = async () => {
      for (let i = 0; i < 50; i++) {
        const probe = await tunnel(mixed, `localhost:${server.port}`);
        probe.socket.destroy();
        const line = payloads.filter({ hasText: `127.0.0.1:${probe.port} --> localhost:${server.port}` });
        try {
          await line.first().waitFor({ timeout: 200 });
          return;
        } catch {
          // the stream was not open yet for this one
        }
      }
      assert.fail("no route line arrived");
    };
    const lookups = payloads.filter({ hasText: "[DNS] localhost --> 127.0.0.1" });

    await level("Info", "INFO");
    await dialShown();
    await page.waitForTimeout(200);
    assert.equal(await lookups.count(), 0, "no debug line at info");

    await level("Debug", "DEBUG");
    await dialShown();
    const row = page.locator('[data-testid="log-row"][data-type="debug"]').filter({ hasText: "[DNS] localhost --> 127.0.0.1" }).first();
    await row.waitFor();
    assert.equal(await row.locator('[data-testid="log-type"]').innerText(), "DEBUG");
    await page.click('[data-testid="logs-type"]');
    await page.locator('li[data-value="debug"]').click();
    const types = await page.locator('[data-testid="log-row"]').evaluateAll((r) => r.map((e) => e.dataset.type));
    assert.ok(types.length > 0 && types.every((t) => t === "debug"), JSON.stringify(types));
    await page.click('[data-testid="logs-type"]');
    await page.locator('li[data-value="all"]').click();
    await level("Info", "INFO");
    await page.context().close();
  });

  it("unlock: stored results merged, Test All through the core replaces cards as items finish, status colours, one card again, the empty text", async () => {
    const names = ["Bahamut Anime", "ChatGPT Web", "Claude", "Disney+", "Gemini", "Muse AI", "Netflix", "Prime Video", "Spotify", "TikTok", "YouTube Premium", "哔哩哔哩大陆", "哔哩哔哩港澳台"];
    const html = [["Content-Type", "text/html; charset=utf-8"]];
    await services.setRules([
      { host: "muse.ai", path: "/", status: 200, headers: html, body: "<p>Sorry, something went wrong</p>" },
      { host: "api.openai.com", path: "/compliance/cookie_requirements", status: 403, headers: [["Content-Type", "application/json"]], body: '{"cause":{"code":"unsupported_country"}}' },
      { host: "www.primevideo.com", drop: true },
      // TikTok is started last and ends well after every other check.
      { host: "www.tiktok.com", delay_ms: 1500 },
    ]);
    let release;
    const listed = new Promise((r) => (release = r));
    const page = await h.page(null, { locale: "en-US" });
    const log = await routeRecordings(page, defaultRecordings(), { get_unlock_items: listed });
    await page.addInitScript(() => {
      if (localStorage.getItem("tarnwell_unlock_results") === null)
        localStorage.setItem("tarnwell_unlock_results", JSON.stringify([
          { name: "netflix ", status: "No", region: null, check_time: "2024-12-01 10:00:00" },
          { name: "Netflix", status: "Pending", region: "JP", check_time: null },
        ]));
    });
    await page.goto(client.enter("/unlock"));
    // Until the pending list arrives there are no items.
    await page.locator('[data-testid="unlock-empty"]').getByText("No unlock test items").waitFor();
    assert.equal(await page.locator('[data-testid="unlock-test-all"]').isDisabled(), true);
    release();
    const card = (name) => page.locator(`[data-testid="unlock-card"][data-name="${name}"]`);
    const status = (name) => card(name).locator('[data-testid="unlock-status"]');
    await card("TikTok").waitFor();
    assert.deepEqual(await page.locator('[data-testid="unlock-card"]').evaluateAll((c) => c.map((e) => e.dataset.name)), names);
    assert.equal(await status("Netflix").innerText(), "No");
    assert.equal(await card("Netflix").locator('[data-testid="unlock-region"]').innerText(), "JP");
    assert.equal(await card("Netflix").locator('[data-testid="unlock-time"]').innerText(), "2024-12-01 10:00:00");
    assert.equal(await status("Claude").innerText(), "Pending");
    assert.equal(await card("Claude").locator('[data-testid="unlock-time"]').innerText(), "-- --");
    assert.equal((await services.stats()).requests, 0, "listing sends nothing");

    await page.click('[data-testid="unlock-test-all"]');
    await page.locator('[data-testid="unlock-test-all"]').getByText("Testing...").waitFor();
    await status("Claude").getByText("Yes").waitFor();
    await status("Muse AI").getByText("Risky").waitFor();
    assert.equal(await status("TikTok").innerText(), "Pending", "cards change as their checks end");
    await page.locator('[data-testid="unlock-test-all"]').getByText("Test All").waitFor({ timeout: 15000 });
    const shown = await page.locator('[data-testid="unlock-card"]').evaluateAll((cards) =>
      Object.fromEntries(cards.map((c) => [c.dataset.name, [c.querySelector('[data-testid="unlock-status"]').innerText, c.querySelector('[data-testid="unlock-status"]').dataset.color]])));
    const yes = ["Yes", "success"];
    assert.deepEqual(shown, {
      "Bahamut Anime": yes, "ChatGPT Web": ["Unsupported Country/Region", "error"], Claude: yes, "Disney+": yes, Gemini: yes,
      "Muse AI": ["Risky", "warning"], Netflix: yes, "Prime Video": ["Failed (Network Connection)", "error"], Spotify: yes, TikTok: yes,
      "YouTube Premium": yes, "哔哩哔哩大陆": yes, "哔哩哔哩港澳台": yes,
    });
    assert.equal(await card("Netflix").locator('[data-testid="unlock-region"]').innerText(), "🇯🇵JP");
    assert.match(await card("Netflix").locator('[data-testid="unlock-time"]').innerText(), /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    const stats = await services.stats();
    assert.ok(stats.max_services_in_flight <= 4, JSON.stringify(stats));
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem("tarnwell_unlock_results")));
    assert.deepEqual(stored.map((i) => i.name), names);
    assert.equal(stored.find((i) => i.name === "Muse AI").status, "Risky");

    // One card again: only its service is asked, and its new answer is kept.
    await services.setRules([{ host: "claude.ai", path: "/cdn-cgi/trace", status: 200, headers: [["Content-Type", "text/plain"]], body: "loc=CN\n" }]);
    const before = (await services.stats()).by_service;
    await card("Claude").locator('[data-testid="unlock-test-one"]').click();
    await status("Claude").getByText("No").waitFor({ timeout: 15000 });
    assert.equal(await status("Claude").getAttribute("data-color"), "error");
    assert.equal(await card("Claude").locator('[data-testid="unlock-region"]').innerText(), "🇨🇳CN");
    const after = (await services.stats()).by_service;
    assert.deepEqual(Object.keys(after).filter((s) => after[s] !== before[s]), ["claude"]);
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem("tarnwell_unlock_results"))).find((i) => i.name === "Claude").status, "No");
    assert.deepEqual(log.filter((c) => c.cmd === "check_media_unlock_item").map((c) => c.args), [{ name: "Claude" }]);
    await services.setRules([]);
    await page.context().close();
  });
});
