// The client's window under Wine as the desktop meets it, through the
// stand-in WebView2 runtime: its commands hide and show it, the title bar's
// close puts it in the tray, lightweight mode tears it down and a second
// start builds it again, a file drop arrives as WM_DROPFILES and the title
// bar follows the theme through DwmSetWindowAttribute. With QUENOR_SHOTS the
// desktop is saved there, light and dark.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { coreAnswers, programPath, startClient, waitFor } from "./live-client.mjs";
import { disconnectWindowPages, dos, runInWine, underWine } from "./wine-client.mjs";

const live = programPath && underWine ? describe : describe.skip;
const invoke = (page, cmd, args) => page.evaluate(([c, a]) => window.__QUENOR_IPC__.invoke(c, a), [cmd, args]);
// The title bar's dark mode attribute.
const kDarkMode = 20;

async function shell(...args) {
  const run = await runInWine(process.env.QUENOR_WINDOW_SHELL, args);
  assert.equal(run.status, 0, `window-shell ${args.join(" ")}: ${run.stderr}`);
  return run.stdout.trim();
}
// {handle, visible, acceptsFiles} of the client's window, null without one.
async function windowState() {
  const line = await shell("state");
  if (line === "none") return null;
  const [, handle, visible, accepts] = /^window (\S+) visible (\d) accepts-files (\d)/.exec(line);
  return { handle, visible: visible === "1", acceptsFiles: accepts === "1" };
}
const stateIs = (want) => async () => {
  const state = await windowState();
  return want(state) ? state || "none" : null;
};

// The desktop saved as `name` once it shows the window's page in `theme`:
// the window paints the page's screencast a moment after the page changes,
// so the desktop is read until two reads agree and a point of the page's
// header has the theme's lightness.
async function shot(name, theme, handle) {
  const dir = process.env.QUENOR_SHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  const path = join(dir, name);
  const [, left, top, right] = /at (-?\d+) (-?\d+) (-?\d+)/.exec(await shell("state")).map(Number);
  const probe = `1x1+${Math.round((left + right) / 2)}+${top + 80}`;
  let previous = "";
  await waitFor(() => {
    execFileSync("import", ["-display", process.env.QUENOR_WINE_DISPLAY, "-window", "root", path]);
    const pixels = createHash("sha256").update(readFileSync(path)).digest("hex");
    const lightness = Number(execFileSync("convert", [path, "-crop", probe, "-format", "%[fx:luminance]", "info:"], { encoding: "utf8" }));
    const settled = pixels === previous && (theme === "dark" ? lightness < 0.3 : lightness > 0.7);
    previous = pixels;
    return settled;
  }, `the desktop to show window ${handle} ${theme}`, 30000);
}

live("the window on Wine's desktop through the stand-in runtime", () => {
  let client;
  let files;
  before(async () => {
    files = mkdtempSync(join(tmpdir(), "quenor-drop-"));
    client = await startClient();
  });
  after(async () => {
    await client?.stop();
    await disconnectWindowPages();
    rmSync(files, { recursive: true, force: true });
  });

  it("opens on the home page, shown, accepting dropped files", async () => {
    const page = await client.windowPage();
    await page.locator('[data-testid="home-cards"]').waitFor({ timeout: 60000 });
    const state = await waitFor(stateIs((s) => s?.visible), "the window shown", 60000);
    assert.equal(state.acceptsFiles, true);
    assert.ok(await coreAnswers(page));
  });

  it("hide and show: the window's commands reach the desktop", async () => {
    const page = await client.windowPage();
    await invoke(page, "plugin:window|hide", { label: "main" });
    await waitFor(stateIs((s) => s && !s.visible), "the window hidden", 30000);
    assert.equal(await invoke(page, "plugin:window|is_visible", { label: "main" }), false);
    await invoke(page, "plugin:window|show", { label: "main" });
    await waitFor(stateIs((s) => s?.visible), "the window shown again", 30000);
    assert.equal(await invoke(page, "plugin:window|is_visible", { label: "main" }), true);
  });

  it("the title bar's close puts the window in the tray; a second start shows it", async () => {
    const page = await client.windowPage();
    const before = await windowState();
    await shell("close");
    await waitFor(stateIs((s) => s && !s.visible), "the window hidden in the tray", 30000);
    assert.equal((await windowState()).handle, before.handle);
    assert.ok(await coreAnswers(page), "the client runs on in the tray");
    await client.startAgain();
    await waitFor(stateIs((s) => s?.visible && s.handle === before.handle), "the same window shown again", 60000);
  });

  it("lightweight mode tears the window and its page down; a second start builds both again", async () => {
    const page = await client.windowPage();
    const before = await windowState();
    void invoke(page, "entry_lightweight_mode").catch(() => undefined);
    await waitFor(stateIs((s) => s === null), "the window gone", 60000);
    await waitFor(() => page.isClosed(), "the window's page closed", 60000);
    // Of two shows within 625 ms only the first acts, and the last test's
    // second start showed the window: the next start comes after that span.
    await new Promise((r) => setTimeout(r, 700));
    await client.startAgain();
    const rebuilt = await waitFor(stateIs((s) => s?.visible), "a new window", 60000);
    assert.notEqual(rebuilt.handle, before.handle);
    const fresh = await client.windowPage();
    assert.notEqual(fresh, page);
    await fresh.locator('[data-testid="home-cards"]').waitFor({ timeout: 60000 });
    assert.ok(await coreAnswers(fresh));
  });

  it("files dropped on the window: a .txt is refused and a .yml becomes a profile", async () => {
    const page = await client.windowPage();
    await page.goto(client.enter("/profile"));
    const cards = page.locator('[data-testid="profile-card"]');
    await page.locator('[data-testid="import-url"]').waitFor({ timeout: 60000 });
    const before = await cards.count();
    writeFileSync(join(files, "notes.txt"), "not a profile");
    writeFileSync(join(files, "dropped.yml"), "proxies:\n  - {name: dropped-1, type: socks5, server: 127.0.0.1, port: 1080}\n");
    assert.equal(await shell("drop", dos(join(files, "notes.txt")), dos(join(files, "dropped.yml"))), "dropped 2");
    await page.locator('[data-testid="notice-stack"]').getByText("Only YAML Files Supported").waitFor({ timeout: 30000 });
    await page.waitForFunction((n) => document.querySelectorAll('[data-testid="profile-card"]').length === n, before + 1, { timeout: 30000 });
    assert.equal(await cards.filter({ hasText: "dropped.yml" }).count(), 1);
  });

  it("the title bar follows the theme: DwmSetWindowAttribute's dark mode, light then dark", async () => {
    const page = await client.windowPage();
    await page.goto(client.enter("/"));
    await page.locator('[data-testid="home-cards"]').waitFor({ timeout: 60000 });
    const { handle } = await waitFor(stateIs((s) => s?.visible), "the window shown", 30000);
    const calls = (value) => client.dwmCalls().filter((line) => line === `DwmSetWindowAttribute ${handle} ${kDarkMode} ${value}`);
    await waitFor(() => calls(0).length > 0, "the light title bar set on the window", 30000);
    assert.equal(calls(1).length, 0);
    await shot("window-light.png", "light", handle);
    await invoke(page, "patch_kestrin_config", { payload: { theme_mode: "dark" } });
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark" || getComputedStyle(document.body).colorScheme === "dark");
    await waitFor(() => calls(1).length > 0, "the dark title bar set on the window", 30000);
    await shot("window-dark.png", "dark", handle);
  });
});

live("a client that ends without closing its window", () => {
  after(disconnectWindowPages);

  it("leaves no page behind for the next client's tests", async () => {
    const killed = await startClient();
    await killed.windowPage();
    await runInWine("taskkill", ["/f", "/im", "Quenor.exe"]);
    await killed.stop();
    const next = await startClient();
    try {
      const targets = await (await fetch(`http://${process.env.QUENOR_TEST_WEBVIEW2_DEVTOOLS}/json/list`)).json();
      const windows = targets.filter((t) => t.type === "page" && new URL(t.url).hostname.endsWith(".webview2.test")).map((t) => t.url);
      assert.equal(windows.length, 1, `the window pages in the browser: ${windows.join(", ")}`);
      const page = await next.windowPage();
      await page.goto(next.enter("/proxies"));
      await page.locator('[data-testid="navigation"]').waitFor({ timeout: 30000 });
    } finally {
      await next.stop();
    }
  });
});
