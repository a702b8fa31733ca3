import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { deflateSync } from "node:zlib";

import { fixtureFiles } from "./fixture-profile.mjs";
import { startHarness } from "./harness.mjs";
import { programPath, setWindow, startClient, waitFor } from "./live-client.mjs";
import { defaultRecordings, routeRecordings } from "./live-recordings.mjs";

const live = programPath ? describe : describe.skip;

function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

// A square PNG of one colour.
function png(size, [r, g, b]) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "ascii");
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type, "ascii"), data])));
    return Buffer.concat([head, data, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // truecolour
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(size * 3, Buffer.from([r, g, b]))]);
  const pixels = Buffer.concat(Array.from({ length: size }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(pixels)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// An ICO holding one PNG image.
function ico(image, size) {
  const head = Buffer.alloc(22);
  head.writeUInt16LE(1, 2);
  head.writeUInt16LE(1, 4);
  head[6] = size;
  head[7] = size;
  head.writeUInt16LE(1, 10);
  head.writeUInt16LE(32, 12);
  head.writeUInt32LE(image.length, 14);
  head.writeUInt32LE(22, 18);
  return Buffer.concat([head, image]);
}

// Icons on loopback: /flags/HK.png answers a picture, /page.png a web page; counts requests per path.
async function startIconServer() {
  const hits = new Map();
  const server = createServer((req, res) => {
    hits.set(req.url, (hits.get(req.url) ?? 0) + 1);
    if (req.url === "/flags/HK.png") {
      res.writeHead(200, { "content-type": "image/png" });
      return res.end(png(32, [220, 40, 40]));
    }
    res.writeHead(200, { "content-type": "text/html" });
    res.end("<!doctype html><html><body>not a picture</body></html>");
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { base: `http://127.0.0.1:${server.address().port}`, hits, close: () => new Promise((r) => server.close(r)) };
}

live("layout dialog and icons on the live client", () => {
  let h;
  let client;
  let icons;
  let picks;
  before(async () => {
    h = await startHarness();
    icons = await startIconServer();
    picks = mkdtempSync(join(tmpdir(), "quenor-picks-"));
    writeFileSync(join(picks, "pick.png"), png(48, [30, 120, 220]));
    writeFileSync(join(picks, "pick.ico"), ico(png(32, [40, 180, 90]), 32));
    const files = fixtureFiles("http://127.0.0.1:9");
    files["profiles/fixture.yaml"] = files["profiles/fixture.yaml"]
      .replace("{name: Auto, type: url-test,", `{name: Auto, icon: "${icons.base}/flags/HK.png", type: url-test,`)
      .replace("{name: Fallback, type: fallback,", `{name: Fallback, icon: "${icons.base}/page.png", type: fallback,`);
    client = await startClient({ hooks: ["desktop-standin"], files });
  });
  after(async () => {
    await client?.stop();
    await icons?.close();
    await h?.close();
    if (picks) rmSync(picks, { recursive: true, force: true });
  });

  async function open(path) {
    const page = await h.page(null, { locale: "en-US" });
    const log = await routeRecordings(page, defaultRecordings());
    await page.goto(client.enter(path));
    await setWindow(page, client, { visible: true });
    return { page, log };
  }
  const invoke = (page, cmd, args) => page.evaluate(([c, a]) => window.__QUENOR_IPC__.invoke(c, a), [cmd, args]);
  const loaded = (locator) => locator.evaluate((img) => img.complete && img.naturalWidth > 0);
  const answerChooser = (path) => {
    mkdirSync(join(client.platform, "desktop"), { recursive: true });
    writeFileSync(join(client.platform, "desktop", "answers"), `${path}\n`);
  };

  it("group icons: a web address is downloaded once into the icon cache and shown from there; a page is no icon", async () => {
    const { page, log } = await open("/proxies");
    const autoIcon = page.locator('[data-testid="group-header"][data-group="Auto"] img');
    await autoIcon.waitFor({ timeout: 20000 });
    assert.equal(await autoIcon.getAttribute("src"), "/icons/cache/Auto-HK.png");
    await waitFor(() => loaded(autoIcon), "the group icon to load");
    assert.ok(existsSync(join(client.home, "icons", "cache", "Auto-HK.png")));
    await waitFor(() => log.some((c) => c.cmd === "download_icon_cache" && c.args.name === "Fallback-page.png"), "the page's download");
    assert.equal(await page.locator('[data-testid="group-header"][data-group="Fallback"] img').count(), 0);
    assert.ok(!existsSync(join(client.home, "icons", "cache", "Fallback-page.png")));

    // Another page and back: the cached address is shown without asking again.
    await page.click('[data-testid="navigation"] [data-path="/"]');
    await page.locator('[data-testid="home-cards"]').waitFor();
    await page.click('[data-testid="navigation"] [data-path="/proxies"]');
    await autoIcon.waitFor();
    await waitFor(() => loaded(autoIcon), "the group icon to load again");
    const downloads = log.filter((c) => c.cmd === "download_icon_cache" && c.args.name === "Auto-HK.png");
    assert.deepEqual(downloads.map((c) => c.args), [{ url: `${icons.base}/flags/HK.png`, name: "Auto-HK.png" }]);
    assert.equal(icons.hits.get("/flags/HK.png"), 1);

    await invoke(page, "patch_kestrin_config", { payload: { enable_group_icon: false } });
    await autoIcon.waitFor({ state: "detached" });
    await invoke(page, "patch_kestrin_config", { payload: { enable_group_icon: true } });
    await page.context().close();
  });

  it("the icon route serves only plain picture names of the icons folder", async () => {
    const { page } = await open("/");
    const status = (path) => page.evaluate((p) => fetch(p).then((r) => [r.status, r.headers.get("content-type"), r.headers.get("x-content-type-options")]), path);
    await invoke(page, "download_icon_cache", { url: `${icons.base}/flags/HK.png`, name: "Auto-HK.png" });
    assert.deepEqual(await status("/icons/cache/Auto-HK.png"), [200, "image/png", "nosniff"]);
    for (const refused of ["/icons/cache/..%2F..%2Fkestrin.yaml", "/icons/..%2Fkestrin.yaml", "/icons/%2E%2E%2Fkestrin.yaml", "/icons/cache/missing.png"])
      assert.equal((await status(refused))[0], 404, refused);
    await page.context().close();
  });

  it("tray icons: Browse copies a png and shows it, Clear turns it off, an ico replaces the png; a missing file changes nothing", async () => {
    const { page, log } = await open("/settings");
    await page.click('[data-setting="settings.modals.layout.title"]');
    const dialog = page.locator('[data-testid="layout-viewer"]');
    await dialog.waitFor();
    for (const label of ["Prefer System Titlebar", "Common Tray Icon", "System Proxy Tray Icon", "Tun Tray Icon"])
      await dialog.getByText(label, { exact: true }).waitFor();

    answerChooser(join(picks, "pick.png"));
    await page.click('[data-testid="tray-icon-browse-common"]');
    const shown = page.locator('[data-testid="tray-icon-common"]');
    await shown.waitFor();
    await waitFor(() => loaded(shown), "the picked icon to show");
    const first = await page.evaluate(() => localStorage.getItem("icon_common_update_time"));
    assert.match(first, /^\d{13}$/);
    assert.equal(await shown.getAttribute("src"), `/icons/common-${first}.png`);
    const copies = () => log.filter((c) => c.cmd === "copy_icon_file").map((c) => c.args);
    assert.deepEqual(copies(), [{ path: join(picks, "pick.png"), iconInfo: { name: "common", previous_t: "", current_t: first } }]);
    await waitFor(async () => (await invoke(page, "get_kestrin_config")).common_tray_icon === true, "common_tray_icon on");
    assert.match(readFileSync(join(client.platform, "desktop", "dialogs"), "utf8"), /^open title= filter=Common Tray Icon:png,ico$/m);

    await page.click('[data-testid="tray-icon-clear-common"]');
    await shown.waitFor({ state: "detached" });
    await waitFor(async () => (await invoke(page, "get_kestrin_config")).common_tray_icon === false, "common_tray_icon off");

    answerChooser(join(picks, "pick.ico"));
    await page.click('[data-testid="tray-icon-browse-common"]');
    // The new stamp is kept once the copy exists.
    const stored = () => page.evaluate(() => localStorage.getItem("icon_common_update_time"));
    const second = await waitFor(async () => ((await stored()) !== first ? stored() : null), "the second stamp");
    assert.deepEqual(copies()[1].iconInfo, { name: "common", previous_t: first, current_t: second });
    await shown.waitFor();
    await waitFor(() => loaded(shown), "the ico to show");
    assert.equal(await shown.getAttribute("src"), `/icons/common-${second}.ico`);
    assert.deepEqual(readdirSync(join(client.home, "icons")).filter((n) => n.startsWith("common")), [`common-${second}.ico`]);

    // The picture went away between choosing and copying.
    answerChooser(join(picks, "gone.png"));
    await page.click('[data-testid="tray-icon-browse-sysproxy"]');
    await page.getByText("file not found").first().waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem("icon_sysproxy_update_time")), null);
    assert.notEqual((await invoke(page, "get_kestrin_config")).sysproxy_tray_icon, true);
    assert.equal(await page.locator('[data-testid="tray-icon-browse-sysproxy"]').count(), 1);

    // Shown again when the dialog opens in a new document.
    await invoke(page, "patch_kestrin_config", { payload: { common_tray_icon: true } });
    await page.reload();
    await page.click('[data-setting="settings.modals.layout.title"]');
    await shown.waitFor();
    await waitFor(() => loaded(shown), "the kept icon to show");
    await page.context().close();
  });

  it("Prefer System Titlebar switches the window's decorations and the page's own title bar", async () => {
    const { page } = await open("/settings");
    await page.click('[data-setting="settings.modals.layout.title"]');
    const toggle = page.locator('[data-testid="layout-decorations"] input');
    await toggle.waitFor();
    const decorated = async () => (await (await page.request.get(`${client.origin}/__quenor/window`)).json()).decorated;
    assert.equal(await toggle.isChecked(), true);
    assert.equal(await page.locator('[data-testid="title-bar"]').count(), 0);
    await toggle.click();
    await waitFor(async () => (await decorated()) === false, "the window without decorations");
    await page.locator('[data-testid="title-bar"]').waitFor();
    assert.equal(await toggle.isChecked(), false);
    await toggle.click();
    await waitFor(async () => (await decorated()) === true, "the window with decorations");
    await page.locator('[data-testid="title-bar"]').waitFor({ state: "detached" });
    await page.context().close();
  });

  it("screenshots of the layout dialog, light and dark", async (t) => {
    const dir = process.env.QUENOR_SCREENSHOTS;
    if (!dir) return t.skip("QUENOR_SCREENSHOTS names no folder");
    const { page } = await open("/settings");
    await invoke(page, "patch_kestrin_config", { payload: { common_tray_icon: false } });
    const dialog = page.locator('[data-testid="layout-viewer"]');
    await page.click('[data-setting="settings.modals.layout.title"]');
    answerChooser(join(picks, "pick.png"));
    await page.click('[data-testid="tray-icon-browse-common"]');
    await page.locator('[data-testid="tray-icon-common"]').waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    const shoot = async (theme) => {
      await page.click('[data-setting="settings.modals.layout.title"]');
      await dialog.waitFor();
      await page.waitForTimeout(600);
      await page.screenshot({ path: join(dir, `layout-dialog-${theme}.png`) });
      await dialog.getByText("Tun Tray Icon", { exact: true }).scrollIntoViewIfNeeded();
      await waitFor(() => loaded(page.locator('[data-testid="tray-icon-common"]')), "the tray icon");
      await page.waitForTimeout(400);
      await page.screenshot({ path: join(dir, `layout-dialog-${theme}-tray.png`) });
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
    };
    await shoot("light");
    await invoke(page, "patch_kestrin_config", { payload: { theme_mode: "dark" } });
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark" || getComputedStyle(document.body).colorScheme === "dark");
    await shoot("dark");
    await invoke(page, "patch_kestrin_config", { payload: { theme_mode: "light" } });
    await page.context().close();
  });
});
