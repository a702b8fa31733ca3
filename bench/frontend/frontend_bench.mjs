#!/usr/bin/env node
// Front-end benchmarks: Playwright (the front end's playwright-core on
// Debian's chromium) against a live Release client through its loopback test
// carrier, with the stand-in core on a temporary home.
//
//   scripts/bench
//   node bench/frontend/frontend_bench.mjs [startup] [proxies] [rules] [editors] [paste] [core-settings] [connections] [logs] [settings]
//
// QUENOR_PROGRAM names another client build (default build/bench/bin/quenor);
// QUENOR_CHROMIUM another browser. No section named runs them all. Each figure
// is printed with its target; the exit status is 1 when any misses.
import { readFileSync, readdirSync } from "node:fs";
import { createRequire } from "node:module";
import { connect, createServer } from "node:net";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { brotliCompressSync, constants as zlib } from "node:zlib";

import { largeSubscription, pastedLinks, profileFiles, SMALL_PROFILE } from "./fixtures.mjs";
import { probe, replayConnections } from "./probe.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const frontend = join(root, "frontend");
const distDir = process.env.QUENOR_FRONTEND_DIST ?? join(root, "build", "bench", "frontend", "dist");
process.env.QUENOR_PROGRAM ??= join(root, "build", "bench", "bin", "quenor");
const { chromium } = createRequire(join(frontend, "package.json"))("playwright-core");
const { setWindow, startClient } = await import(pathToFileURL(join(frontend, "tests", "browser", "live-client.mjs")));
const { chromiumPath } = await import(pathToFileURL(join(frontend, "tests", "browser", "harness.mjs")));

const NAMESPACES = ["layout", "home", "shared", "settings", "profiles", "proxies", "tests", "rules", "connections", "logs"];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ---------------------------------------------------------------- reporting

const figures = [];
function figure(issue, name, value, target, pass, unit = "ms") {
  const shown = typeof value === "number" ? `${Math.round(value * 10) / 10}${unit ? " " + unit : ""}` : String(value);
  figures.push({ issue, name, shown, target, pass });
  console.log(`${pass ? "ok  " : "MISS"}  #${issue}  ${name}: ${shown}  (target ${target})`);
}

function percentile(values, p) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}
const median = (values) => percentile(values, 50);
const flatten = (table, prefix = "") =>
  Object.entries(table).reduce((out, [k, v]) => Object.assign(out, typeof v === "object" ? flatten(v, `${prefix}${k}.`) : { [`${prefix}${k}`]: v }), {});
const longestTask = (tasks) => tasks.reduce((m, t) => Math.max(m, t.duration), 0);
const tasksSince = (page, since) => page.evaluate((s) => window.__bench.longTasks.filter((t) => t.start >= s), since);
const now = (page) => page.evaluate(() => performance.now());

// ------------------------------------------------------------------ browser

// A browser context entered into the client, with the probe in every page.
async function enterContext(browser, client, { to = "/", init } = {}) {
  const context = await browser.newContext({ viewport: { width: 940, height: 700 }, locale: "en-US" });
  await context.addInitScript(probe);
  if (init) await context.addInitScript(init.fn, init.arg);
  const page = await context.newPage();
  page.on("pageerror", (error) => console.error("page error:", error.message));
  await page.goto(client.enter(to));
  await page.evaluate(() => window.__bench.themed);
  await setWindow(page, client, { visible: true });
  return { context, page };
}

// Clicks a navigation item; resolves with the time from the press to the
// first frame in which `drawn` holds (a function evaluated in the page).
async function navigate(page, path, drawn) {
  await page.locator(`[data-testid="navigation"] [data-path="${path}"]`).click();
  return page.evaluate(`window.__bench.frameWhen(${drawn}).then((at) => at - window.__bench.lastInput())`);
}

// ------------------------------------------------------- loopback traffic

// A CONNECT tunnel through the core's mixed port.
function tunnel(mixed, target) {
  return new Promise((resolve, reject) => {
    const socket = connect(mixed, "127.0.0.1");
    let head = "";
    socket.on("error", reject);
    const onData = (chunk) => {
      head += chunk.toString("latin1");
      if (!head.includes("\r\n\r\n")) return;
      socket.off("data", onData);
      if (!head.startsWith("HTTP/1.1 200")) return reject(new Error(`tunnel refused: ${head}`));
      socket.on("data", () => undefined);
      resolve(socket);
    };
    socket.on("data", onData);
    socket.once("connect", () => socket.write(`CONNECT ${target} HTTP/1.1\r\nHost: ${target}\r\n\r\n`));
  });
}

// A loopback server; `onSocket` gets each accepted socket.
function loopbackServer(onSocket) {
  const sockets = new Set();
  const server = createServer((socket) => {
    sockets.add(socket);
    socket.on("error", () => undefined);
    socket.on("close", () => sockets.delete(socket));
    onSocket(socket);
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () =>
      resolve({
        sockets,
        target: `127.0.0.1:${server.address().port}`,
        close: () => {
          for (const s of sockets) s.destroy();
          server.close();
        },
      }),
    ),
  );
}

const mixedPortOf = (client) => Number(/kestrin_mixed_port: (\d+)/.exec(readFileSync(join(client.home, "kestrin.yaml"), "utf8"))[1]);

// ---------------------------------------------------------- the built assets

function distAssets() {
  const dir = join(distDir, "assets");
  return new Map(readdirSync(dir).map((name) => [name, join(dir, name)]));
}

// Assets reachable only through the editor's module: everything its chunk
// names, transitively, that the entry cannot reach without passing through it.
function editorOnlyAssets() {
  const assets = distAssets();
  const refs = new Map();
  for (const [name, path] of assets) {
    if (!/\.(js|css)$/.test(name)) continue;
    const text = readFileSync(path, "latin1");
    refs.set(name, new Set([...text.matchAll(/[\w.-]+-[\w-]{8}\.(?:js|css|ttf|woff2?|svg|json)/g)].map((m) => m[0]).filter((n) => assets.has(n) && n !== name)));
  }
  const reach = (from, barrier) => {
    const seen = new Set();
    const stack = [...from];
    while (stack.length) {
      const name = stack.pop();
      if (seen.has(name) || barrier(name)) continue;
      seen.add(name);
      for (const next of refs.get(name) ?? []) stack.push(next);
    }
    return seen;
  };
  const isEditor = (name) => name.startsWith("monaco-setup-");
  const editor = reach([...assets.keys()].filter(isEditor), () => false);
  const html = readFileSync(join(distDir, "index.html"), "utf8");
  const entry = [...html.matchAll(/\/assets\/([^"]+)/g)].map((m) => m[1]);
  const fromEntry = reach(entry, isEditor);
  return new Set([...editor].filter((n) => !fromEntry.has(n)));
}

const brotliSize = (buffer) =>
  brotliCompressSync(buffer, { params: { [zlib.BROTLI_PARAM_QUALITY]: 9, [zlib.BROTLI_PARAM_LGWIN]: 22 } }).length;

// ------------------------------------------------------------- issue 21

async function benchStartup(browser) {
  const client = await startClient({ files: profileFiles("bench", SMALL_PROFILE) });
  try {
    const { context, page: first } = await enterContext(browser, client);
    await first.close();
    const times = [];
    let page;
    let responses;
    for (let run = 0; run < 10; run++) {
      page = await context.newPage();
      const cdp = await context.newCDPSession(page);
      await cdp.send("Network.enable");
      await cdp.send("Network.setCacheDisabled", { cacheDisabled: true });
      responses = [];
      page.on("response", (r) => responses.push(r));
      await page.goto(`${client.origin}/`);
      times.push(await page.evaluate(() => window.__bench.themed));
      if (run < 9) await page.close();
    }
    figure(21, "entry document to first themed frame, median of 10 (cold cache)", median(times), "≤ 800 ms", median(times) <= 800);
    console.log(`      runs: ${times.map((t) => Math.round(t)).join(", ")} ms`);

    // The start-up set, compressed as the client embeds it.
    await sleep(1000);
    const byPath = new Map(responses.map((r) => [new URL(r.url()).pathname, r]));
    const html = (await byPath.get("/").body()).toString("utf8");
    const linked = [
      ...[...html.matchAll(/<script[^>]+type="module"[^>]+src="([^"]+)"/g)].map((m) => m[1]),
      ...[...html.matchAll(/<link[^>]+rel="modulepreload"[^>]+href="([^"]+)"/g)].map((m) => m[1]),
      ...[...html.matchAll(/<link[^>]+rel="stylesheet"[^>]+href="([^"]+)"/g)].map((m) => m[1]),
    ].filter((p) => p.startsWith("/assets/"));
    const namespaces = [...byPath.keys()].filter((p) => new RegExp(`^/assets/(${NAMESPACES.join("|")})-[\\w-]{8}\\.js$`).test(p));
    const dist = distAssets();
    // A table the entry imports itself travels inside the entry chunk.
    const entryText = linked.map((p) => readFileSync(dist.get(p.slice("/assets/".length)), "utf8")).join("");
    const bundled = NAMESPACES.filter((ns) => !namespaces.some((p) => p.startsWith(`/assets/${ns}-`))).filter((ns) => {
      const values = Object.values(flatten(JSON.parse(readFileSync(join(frontend, "src", "locales", "en", `${ns}.json`), "utf8"))));
      return values.filter((v) => v.length > 12).every((v) => entryText.includes(JSON.stringify(v).slice(1, -1)));
    });
    let total = brotliSize(readFileSync(join(distDir, "index.html")));
    const parts = [`document ${total}`];
    for (const path of [...new Set([...linked, ...namespaces])]) {
      const size = brotliSize(readFileSync(dist.get(path.slice("/assets/".length))));
      total += size;
      parts.push(`${path.slice(8)} ${size}`);
    }
    const sheets = linked.filter((p) => p.endsWith(".css")).length;
    console.log(`      ${linked.length} linked (${sheets} style sheets: the styles travel in the scripts), ${namespaces.length} namespace chunks + ${bundled.join(", ") || "none"} inside the entry chunk`);
    console.log(`      ${parts.join(", ")}`);
    figure(21, "start-up set, Brotli as embedded", total / 1e6, "≤ 1.2 MB", total <= 1.2e6 && namespaces.length + bundled.length === 10, "MB");

    // Zero traffic: the navigation's graph draws nothing.
    await setWindow(page, client, { visible: true });
    await sleep(1500);
    const before = await page.evaluate(() => window.__bench.navDraws());
    await sleep(10000);
    const draws = (await page.evaluate(() => window.__bench.navDraws())) - before;
    const streamed = client.coreRequests().some((r) => r.path === "/traffic");
    figure(21, "navigation graph drawing calls in 10 s of zero traffic", draws, `0, traffic stream open: ${streamed}`, draws === 0 && streamed, "");

    // Every page but no editor: no editor chunk.
    const editorAssets = editorOnlyAssets();
    const fetched = [];
    page.on("request", (r) => fetched.push(new URL(r.url()).pathname.replace(/^\/assets\//, "")));
    for (const path of ["/proxies", "/profile", "/connections", "/rules", "/logs", "/unlock", "/settings", "/"]) {
      await page.locator(`[data-testid="navigation"] [data-path="${path}"]`).click();
      await sleep(700);
    }
    const early = [...responses.map((r) => new URL(r.url()).pathname.replace(/^\/assets\//, "")), ...fetched].filter((n) => editorAssets.has(n));
    const opened = fetched.length;
    await page.locator('[data-testid="navigation"] [data-path="/settings"]').click();
    await page.getByText("Runtime Config", { exact: true }).click();
    await page.locator('[data-testid="code-editor"] .monaco-editor').waitFor({ timeout: 30000 });
    const late = fetched.slice(opened).filter((n) => editorAssets.has(n));
    figure(21, "editor chunks fetched before an editor opens", early.length, `0 (${late.length} fetched when it opened)`, early.length === 0 && late.length > 0, "");
    await context.close();
  } finally {
    await client.stop();
  }
}

// ------------------------------------------------------------- issue 45

// Ten switches in the first (select) group of the 3,000 proxies: from the
// click to the chosen node drawn as selected, and to the switch request
// reaching the core; the switch command called from the page without the
// page's own work is the baseline.
async function benchNodeSwitch(page, client) {
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.locator('[data-testid="proxy-list"]').evaluate((list) => list.scrollTo(0, 0));
  // The rows of the top are drawn a few frames after the scroll; until then
  // the list still holds those of where the scrolling stopped.
  await page.waitForFunction(() => document.querySelector('[data-testid="proxy-list"]').scrollTop === 0);
  await sleep(500);
  const names = await page.locator('[data-testid="proxy-node"]').evaluateAll((nodes) => nodes.slice(0, 6).map((n) => n.dataset.name));
  const puts = () => client.coreRequests().filter((r) => r.method === "PUT" && r.path.startsWith("/proxies/")).length;
  const shown = [];
  const answered = [];
  for (let i = 0; i < 10; i++) {
    const name = names[1 + (i % 5)];
    const before = puts();
    const drawn = await page.evaluate(async (wanted) => {
      const find = (selected) =>
        [...document.querySelectorAll('[data-testid="proxy-node"]')].find((n) => n.dataset.name === wanted && (!selected || n.dataset.selected === "true"));
      const started = performance.now();
      find(false).click();
      while (!find(true)) await new Promise((r) => requestAnimationFrame(r));
      return performance.now() - started;
    }, name);
    const started = performance.now() - drawn;
    while (puts() <= before) await sleep(5);
    // The request is logged as the core reads it; its answer follows within the poll.
    answered.push(performance.now() - started);
    shown.push(drawn);
    await sleep(300);
  }
  const group = await page.locator('[data-testid="group-header"]').first().getAttribute("data-group");
  const direct = await page.evaluate(
    async ([groupName, picks]) => {
      const times = [];
      for (let i = 0; i < 10; i++) {
        const started = performance.now();
        await window.__QUENOR_IPC__.invoke("switch_proxy_node", { groupName, proxyName: picks[i % picks.length], unfix: false });
        times.push(performance.now() - started);
      }
      return times;
    },
    [group, names.slice(1)],
  );
  figure(45, "node switch baseline: the switch command alone, called from the page (median of 10)", median(direct), "reference", true);
  figure(45, "node switch on 3,000 proxies: click to the chosen node drawn (median of 10)", median(shown), "≤ 100 ms", median(shown) <= 100);
  figure(45, "node switch on 3,000 proxies: click to the switch reaching the core (median of 10)", median(answered), "≤ 100 ms", median(answered) <= 100);
}

// The proxies, groups and rules editors of the large profile: from the menu
// item's click to their dialog drawn, and to the profile's content in it.
async function benchEditors(page) {
  await page.locator('[data-testid="navigation"] [data-path="/profile"]').click();
  for (const [label, kind] of [["Edit Proxies", "proxies"], ["Edit Proxy Groups", "groups"], ["Edit Rules", "rules"]]) {
    const dialog = [];
    const content = [];
    const loading = [];
    for (let i = 0; i < 3; i++) {
      await page.locator('[data-testid="profile-card"]').first().click({ button: "right" });
      await page.getByRole("menuitem", { name: label, exact: true }).waitFor();
      const [opened, filled, shown] = await page.evaluate(
        async ([wanted, testId]) => {
          const frame = () => new Promise((r) => requestAnimationFrame(r));
          const item = [...document.querySelectorAll('[role="menuitem"]')].find((n) => n.textContent.trim() === wanted);
          const started = performance.now();
          item.click();
          while (!document.querySelector('[role="dialog"]')) await frame();
          const opened = performance.now() - started;
          const shown = !!document.querySelector(`[data-testid="editor-loading"], [data-testid="${testId}"]`);
          while (!document.querySelector(`[data-testid="${testId}"]`)) await frame();
          return [opened, performance.now() - started, shown];
        },
        [label, `${kind}-editor`],
      );
      dialog.push(opened);
      content.push(filled);
      loading.push(shown);
      await page.keyboard.press("Escape");
      await page.getByRole("dialog").waitFor({ state: "detached" });
    }
    figure(45, `${kind} editor of the large profile: its dialog drawn (median of 3)`, median(dialog), "≤ 300 ms", median(dialog) <= 300);
    const told = loading.every(Boolean);
    figure(45, `${kind} editor of the large profile: its content in the dialog (median of 3)`, median(content), "the dialog shows it loading meanwhile", told);
  }
}

// Five core settings changed in a row on the settings page of the large
// profile, as a user clicks them: from the first click until every choice
// is in the running configuration, against the command alone called from
// the page and the core's own load of the same file (its reload's line in
// the core log).
async function benchCoreSettings(page, client) {
  await page.locator('[data-testid="section-clash"]').waitFor();
  const toggles = ["setting-ipv6", "setting-unified-delay", "setting-allow-lan", "setting-ipv6", "setting-allow-lan"];
  const keys = { "setting-ipv6": "ipv6", "setting-unified-delay": "unified-delay", "setting-allow-lan": "allow-lan" };
  const reloads = () => client.coreRequests().filter((r) => r.method === "PUT" && r.path === "/configs").length;
  // The running values of the keys, picked in the page: the whole
  // configuration would take its own second to come across.
  const running = (names) =>
    page.evaluate(async (list) => {
      const config = await window.__QUENOR_IPC__.invoke("get_runtime_config");
      return Object.fromEntries(list.map((k) => [k, config[k]]));
    }, names);
  const rounds = [];
  const writes = [];
  for (let round = 0; round < 3; round++) {
    const wanted = {};
    const before = reloads();
    const started = performance.now();
    for (const id of toggles) {
      wanted[keys[id]] = !(await page.locator(`[data-testid="${id}"] input`).isChecked());
      await page.click(`[data-testid="${id}"] input`);
    }
    // The first change goes alone, those made while it is sent together after it.
    for (;;) {
      if (reloads() >= before + 2) {
        const now = await running(Object.keys(wanted));
        if (Object.entries(wanted).every(([k, v]) => now[k] === v)) break;
      }
      await sleep(20);
    }
    rounds.push(performance.now() - started);
    writes.push(reloads() - before);
    await sleep(1000);
  }
  const alone = await page.evaluate(async () => {
    const times = [];
    for (let i = 0; i < 10; i++) {
      const started = performance.now();
      await window.__QUENOR_IPC__.invoke("patch_clash_config", { payload: { "unified-delay": i % 2 === 0 } });
      times.push(performance.now() - started);
    }
    return times;
  });
  const log = readFileSync(join(client.home, "logs", "sidecar", "sidecar_latest.log"), "utf8");
  const loads = [...log.matchAll(/Initial configuration complete, total time: (\d+)ms/g)].map((m) => Number(m[1]));
  figure(45, "core's own load of the large runtime file (median of its reloads)", median(loads), "reference", true);
  figure(45, "core setting baseline: patch_clash_config alone, called from the page (median of 10)", median(alone), "reference", true);
  figure(45, "five core settings in a row on 3,000 proxies: first click to every choice running (median of 3)", median(rounds), "≤ 1000 ms", median(rounds) <= 1000);
  console.log(`      reloads per round: ${writes.join(", ")}`);
}

// ------------------------------------------------------------- issue 26

async function benchLargeProfile(browser, sections) {
  const sub = largeSubscription();
  const client = await startClient({ files: profileFiles("bench", sub.text) });
  try {
    const open = Object.fromEntries(sub.groups.map((g) => [g, { open: true }]));
    const { context, page } = await enterContext(browser, client, {
      to: "/settings",
      init: { fn: (heads) => localStorage.setItem("proxy-head-state", JSON.stringify({ bench: heads })), arg: open },
    });
    await page.locator('[data-testid="settings-search"]').waitFor();

    if (sections.has("core-settings")) await benchCoreSettings(page, client);
    if (sections.has("proxies")) {
      const drawn = await navigate(page, "/proxies", () => document.querySelector('[data-testid="group-header"]') && document.querySelector('[data-testid="proxy-node"]'));
      figure(26, "navigation to 20 expanded groups of 3,000 proxies drawn", drawn, "≤ 1000 ms", drawn <= 1000);
      await sleep(1000);
      const since = await now(page);
      const run = await page.evaluate(() => window.__bench.scrollThrough(document.querySelector('[data-testid="proxy-list"]'), 120));
      const tasks = await tasksSince(page, since);
      const p95 = percentile(run.frames, 95);
      figure(26, `proxies, scrolling ${Math.round(run.scrolled)} px: p95 frame interval`, p95, "≤ 20 ms", p95 <= 20);
      figure(26, "proxies, scrolling: longest task", longestTask(tasks), "≤ 100 ms", longestTask(tasks) <= 100);
      // Headers are 60 px and node rows 64; four rows of overscan on each side.
      const bound = Math.ceil(run.height / 60) + 1 + 2 * 4;
      figure(26, "proxies, rows in the DOM at most", run.most, `≤ ${bound} (visible + overscan)`, run.most <= bound, "");
      await benchNodeSwitch(page, client);
    }

    if (sections.has("rules")) {
      const drawn = await navigate(page, "/rules", () => document.querySelectorAll('[data-testid="rule-row"]').length > 0);
      figure(26, "rules page, first draw of 50,000 rules (navigation, rules read at start)", drawn, "≤ 1000 ms", drawn <= 1000);
      // Opened as the document's first page: start-up and reading the rules included.
      const cold = await context.newPage();
      await cold.goto(`${client.origin}/rules`);
      const first = await cold.evaluate(() => window.__bench.frameWhen(() => document.querySelectorAll('[data-testid="rule-row"]').length > 0));
      await cold.close();
      figure(26, "rules page as the first page, document start to 50,000 rules drawn", first, "≤ 1000 ms", first <= 1000);
      await sleep(500);
      const search = page.locator('[data-testid="rules-search"]');
      await search.click();
      const keys = [];
      let query = "";
      for (const key of "site123") {
        query += key;
        const count = await page.evaluate(() => window.__bench.commits());
        await page.keyboard.press(key);
        keys.push(
          await page.evaluate(
            async ([q, c]) => {
              const at = await window.__bench.frameWhen(() => {
                if (window.__bench.commits() <= c) return false;
                const rows = [...document.querySelectorAll('[data-testid="rule-payload"]')];
                return rows.length > 0 && rows.every((r) => r.textContent.toLowerCase().includes(q));
              });
              return at - window.__bench.lastInput();
            },
            [query, count],
          ),
        );
        await sleep(300);
      }
      figure(26, `rules page, search keystroke to new list (worst of ${keys.length})`, Math.max(...keys), "≤ 150 ms", Math.max(...keys) <= 150);
      console.log(`      keystrokes: ${keys.map((k) => Math.round(k)).join(", ")} ms`);
      await search.fill("");
    }

    if (sections.has("editors")) await benchEditors(page);

    if (sections.has("paste")) {
      await page.locator('[data-testid="navigation"] [data-path="/profile"]').click();
      await page.locator('[data-testid="profile-card"]').first().click({ button: "right" });
      await page.getByRole("menuitem", { name: "Edit Proxies", exact: true }).click();
      const field = page.locator('[data-testid="proxy-links"]');
      await field.waitFor();
      // A real paste: the text goes on the clipboard first.
      const text = pastedLinks(5000);
      await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: client.origin });
      await page.evaluate((t) => navigator.clipboard.writeText(t), text);
      await field.focus();
      const since = await now(page);
      await page.keyboard.press("Control+V");
      // A long text is held in the field as a window around the caret: the
      // first frame that shows the paste's end.
      await page.evaluate(
        (tail) => window.__bench.frameWhen(() => {
          const shown = document.querySelector('[data-testid="proxy-links"]').value;
          return shown.length > 0 && tail.endsWith(shown);
        }),
        text.slice(-100000),
      );
      const pressed = await now(page);
      await page.getByRole("button", { name: "Append Proxy" }).click();
      await page.evaluate(
        () => window.__bench.frameWhen(() => [...document.querySelectorAll(".MuiChip-label")].some((e) => e.textContent === "Appended 5000"), 120000),
      );
      const done = await now(page);
      const pasting = (await tasksSince(page, since)).filter((t) => t.start < pressed);
      const appending = await tasksSince(page, pressed);
      const all = [...pasting, ...appending];
      figure(
        26,
        `pasting 5,000 links (Base64, ${(text.length / 1e6).toFixed(2)} MB) and appending them: longest task`,
        longestTask(all),
        "< 50 ms",
        all.length === 0,
      );
      console.log(`      the paste: longest task ${Math.round(longestTask(pasting))} ms (${pasting.length} over 50 ms), the field taking the text`);
      console.log(`      Append to the 5,000 lines drawn: longest task ${Math.round(longestTask(appending))} ms (${appending.length} over 50 ms), ${Math.round(done - pressed)} ms in all`);
    }
    await context.close();
  } finally {
    await client.stop();
  }
}

// ------------------------------------------------------------- issue 27

// The connections page with 5,000 open tunnels, one in ten of them moving
// bytes: scrolled through, then held still.
async function measureConnections(page, label) {
  const list = page.locator('[data-testid="connections-list"]');
  await list.waitFor();
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="connection-row"]').length > 0);
  await sleep(2000);
  await page.evaluate(() => {
    window.__bench.resetRows();
    window.__bench.rowRenders.on = true;
  });
  const since = await now(page);
  const run = await page.evaluate(() => window.__bench.scrollThrough(document.querySelector('[data-testid="connections-list"]'), 120));
  const tasks = await tasksSince(page, since);
  const scrolled = await page.evaluate(() => ({ ...window.__bench.rowRenders }));
  const p95 = percentile(run.frames, 95);
  figure(27, `connections (${label}), scrolling ${Math.round(run.scrolled)} px: p95 frame interval`, p95, "≤ 20 ms", p95 <= 20);
  console.log(`      longest task ${Math.round(longestTask(tasks))} ms, ${tasks.length} over 50 ms; most rows in the DOM ${run.most}`);
  await page.evaluate(() => window.__bench.resetRows());
  await sleep(6000);
  const still = await page.evaluate(() => ({ ...window.__bench.rowRenders }));
  await page.evaluate(() => (window.__bench.rowRenders.on = false));
  const wasted = scrolled.unchanged + still.unchanged;
  figure(
    27,
    `connections (${label}), rows re-rendered with an unchanged record`,
    wasted,
    `0 (scrolling: ${scrolled.rendered} renders in ${scrolled.commits} commits, ${scrolled.mounted} new rows; still 6 s: ${still.rendered} renders in ${still.commits} commits)`,
    wasted === 0,
    "",
  );
}

async function benchSessions(browser, sections) {
  const client = await startClient({ files: profileFiles("bench", SMALL_PROFILE) });
  const mixed = mixedPortOf(client);
  try {
    if (sections.has("connections")) {
      // Every tenth session gets 512 bytes every 250 ms.
      const server = await loopbackServer(() => undefined);
      const tunnels = [];
      for (let i = 0; i < 5000; i += 250) tunnels.push(...(await Promise.all(Array.from({ length: 250 }, () => tunnel(mixed, server.target)))));
      const moving = setInterval(() => {
        let i = 0;
        for (const socket of server.sockets) if (i++ % 10 === 0) socket.write(Buffer.alloc(512, 120));
      }, 250);
      try {
        const { context, page } = await enterContext(browser, client, { to: "/connections" });
        await page.waitForFunction(() => /\b5000\b/.test(document.querySelector('[data-testid="tab-active"]')?.textContent ?? ""), null, { timeout: 60000 });
        await measureConnections(page, "live, the core's 1 s stream");

        // The same sessions recorded from the live client and replayed every
        // 500 ms: the stand-in core streams them once a second.
        const snapshot = await page.evaluate(() => window.__QUENOR_IPC__.invoke("plugin:mihomo|get_connections"));
        await context.close();
        const bases = [];
        snapshot.connections.forEach((c, i) => {
          if (i % 10 !== 0) return;
          bases.push(c.download);
          c.download = 9870000000000 + i;
        });
        const parts = JSON.stringify(snapshot).split(/98700000\d{5}/);
        const { context: recorded, page: replay } = await enterContext(browser, client, {
          to: "/connections",
          init: { fn: replayConnections, arg: { parts, bases, step: 4096, everyMs: 500 } },
        });
        await replay.waitForFunction(() => /\b5000\b/.test(document.querySelector('[data-testid="tab-active"]')?.textContent ?? ""), null, { timeout: 60000 });
        await measureConnections(replay, "recorded, every 500 ms");
        await recorded.close();
      } finally {
        clearInterval(moving);
        for (const t of tunnels) t.destroy();
        server.close();
      }
    }

    if (sections.has("logs")) {
      // Each session through the mixed port is one INFO line of the core.
      const server = await loopbackServer((socket) => socket.destroy());
      const { context, page } = await enterContext(browser, client, { to: "/logs" });
      let opened = 0;
      let failed = 0;
      const lines = setInterval(() => {
        for (let i = 0; i < 20; i++) {
          opened += 1;
          tunnel(mixed, server.target).then((s) => s.destroy(), () => (failed += 1));
        }
      }, 10);
      try {
        await page.locator('[data-testid="log-row"]').first().waitFor();
        await sleep(3000);
        const since = await now(page);
        const messages = await page.evaluate(() => window.__bench.logMessages());
        const openedBefore = opened;
        let most = 0;
        let least = Infinity;
        for (let s = 0; s < 10; s++) {
          await sleep(1000);
          const held = await page.evaluate(() => Math.round(document.querySelector('[data-testid="logs-list"]').scrollHeight / 52));
          most = Math.max(most, held);
          least = Math.min(least, held);
        }
        const elapsed = ((await now(page)) - since) / 1000;
        const rate = ((await page.evaluate(() => window.__bench.logMessages())) - messages) / elapsed;
        const tasks = await tasksSince(page, since);
        console.log(`      ${Math.round((opened - openedBefore) / elapsed)} sessions a second opened (${failed} failed), ${Math.round(rate)} core lines a second reached the page`);
        figure(27, "logs page, entries held under the stream", `${least}..${most}`, "1000", most === 1000 && least === 1000 && rate >= 1900, "");
        figure(27, `logs page at ${Math.round(rate)} lines a second: longest task`, longestTask(tasks), `≤ 50 ms (${tasks.length} over)`, tasks.length === 0);
      } finally {
        clearInterval(lines);
        server.close();
        await context.close();
      }
    }

    if (sections.has("settings")) {
      const { context, page } = await enterContext(browser, client, { to: "/settings" });
      const search = page.locator('[data-testid="settings-search"]');
      await search.waitFor();
      // The sections finish reading what they show before the first keystroke.
      await sleep(1500);
      const keys = [];
      for (const word of ["pac", "dns", "port", "theme"]) {
        await search.click();
        let query = "";
        for (const key of word) {
          query += key;
          const count = await page.evaluate(() => window.__bench.commits());
          await page.keyboard.press(key);
          keys.push(
            await page.evaluate(async ([q, c]) => {
              const at = await window.__bench.frameWhen(
                () =>
                  window.__bench.commits() > c &&
                  document.querySelector('[data-testid="settings-search"]').value === q &&
                  !!document.querySelector('[data-testid="settings-results"]'),
              );
              return at - window.__bench.lastInput();
            }, [query, count]),
          );
          await sleep(200);
        }
        await search.fill("");
        await sleep(200);
      }
      figure(27, `settings search, keystroke to results (worst of ${keys.length})`, Math.max(...keys), "≤ 50 ms", Math.max(...keys) <= 50);
      console.log(`      keystrokes: ${keys.map((k) => Math.round(k)).join(", ")} ms`);
      await context.close();
    }
  } finally {
    await client.stop();
  }
}

// ---------------------------------------------------------------- main

const ALL = ["startup", "proxies", "rules", "editors", "paste", "core-settings", "connections", "logs", "settings"];
const asked = process.argv.slice(2);
for (const name of asked) if (!ALL.includes(name)) throw new Error(`unknown section ${name}; sections: ${ALL.join(" ")}`);
const sections = new Set(asked.length ? asked : ALL);

const browser = await chromium.launch({ executablePath: chromiumPath(), args: ["--disable-gpu"] });
try {
  if (sections.has("startup")) await benchStartup(browser);
  if (["proxies", "rules", "editors", "paste", "core-settings"].some((s) => sections.has(s))) await benchLargeProfile(browser, sections);
  if (["connections", "logs", "settings"].some((s) => sections.has(s))) await benchSessions(browser, sections);
} finally {
  await browser.close();
}
const missed = figures.filter((f) => !f.pass);
console.log(`\n${figures.length - missed.length} of ${figures.length} figures within target`);
process.exitCode = missed.length ? 1 : 0;
