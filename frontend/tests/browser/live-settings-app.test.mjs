import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { parse } from "yaml";

import { fixtureFiles } from "./fixture-profile.mjs";
import { startHarness } from "./harness.mjs";
import { programPath, setWindow, startClient, waitFor } from "./live-client.mjs";
import { defaultRecordings, routeRecordings } from "./live-recordings.mjs";

const live = programPath ? describe : describe.skip;

live("application settings dialogs on the live client", () => {
  let h;
  let client;
  before(async () => {
    h = await startHarness();
    client = await startClient({ hooks: ["desktop-standin"], files: fixtureFiles("http://127.0.0.1:9") });
  });
  after(async () => {
    await client?.stop();
    await h?.close();
  });

  async function open() {
    const page = await h.page(null, { locale: "en-US" });
    const log = await routeRecordings(page, defaultRecordings(), {});
    await page.goto(client.enter("/settings"));
    await setWindow(page, client, { visible: true });
    await page.locator('[data-testid="section-advanced"]').waitFor({ timeout: 15000 });
    return { page, log };
  }
  const saved = () => parse(readFileSync(join(client.home, "kestrin.yaml"), "utf8"));

  it("miscellaneous: Save sends the form with auto_check_update false and the settings file keeps it", async () => {
    const { page, log } = await open();
    await page.getByText("Miscellaneous", { exact: true }).click();
    await page.locator('[data-testid="misc-log-size"]').fill("256");
    await page.click('[data-testid="misc-viewer-save"]');
    await page.locator('[data-testid="misc-viewer"]').waitFor({ state: "detached" });
    const sent = log.filter((c) => c.cmd === "patch_kestrin_config").map((c) => c.args.payload);
    assert.equal(sent.length, 1);
    assert.equal(sent[0].auto_check_update, false);
    assert.equal(sent[0].app_log_max_size, 256);
    await waitFor(() => saved().app_log_max_size === 256, "the saved settings");
    assert.equal(saved().auto_check_update, false);
    await page.context().close();
  });

  it("theme: a colour typed in the dialog is sent and kept in the theme settings", async () => {
    const { page, log } = await open();
    await page.getByText("Theme Setting", { exact: true }).click();
    await page.locator('[data-testid="theme-primary_color"]').fill("#123456");
    await page.click('[data-testid="theme-viewer-save"]');
    await page.locator('[data-testid="theme-viewer"]').waitFor({ state: "detached" });
    const sent = log.filter((c) => c.cmd === "patch_kestrin_config" && c.args.payload.theme_setting).map((c) => c.args.payload.theme_setting);
    assert.equal(sent.length, 1);
    assert.equal(sent[0].primary_color, "#123456");
    await waitFor(() => saved().theme_setting?.primary_color === "#123456", "the saved theme");
    await page.context().close();
  });

  it("hotkeys: keys pressed in a function's box are saved as its entry, and the switch turns global hotkeys off", async () => {
    const { page, log } = await open();
    await page.getByText("Hotkey Setting", { exact: true }).click();
    const box = page.locator('[data-testid="hotkey-clash_mode_rule"]');
    await box.focus();
    await page.keyboard.down("Alt");
    await page.keyboard.down("KeyK");
    await page.keyboard.up("KeyK");
    await page.keyboard.up("Alt");
    await page.locator('[data-testid="hotkey-enable"] input').uncheck();
    await page.click('[data-testid="hotkey-viewer-save"]');
    await page.locator('[data-testid="hotkey-viewer"]').waitFor({ state: "detached" });
    const sent = log.filter((c) => c.cmd === "patch_kestrin_config" && c.args.payload.hotkeys).map((c) => c.args.payload);
    assert.equal(sent.length, 1);
    assert.deepEqual(sent[0].hotkeys, ["clash_mode_rule,ALT+K"]);
    assert.equal(sent[0].enable_global_hotkey, false);
    await waitFor(() => saved().enable_global_hotkey === false, "the saved hotkeys");
    assert.deepEqual(saved().hotkeys, ["clash_mode_rule,ALT+K"]);
    await page.context().close();
  });

  it("lightweight: switching the automatic mode on with a delay saves both", async () => {
    const { page, log } = await open();
    await page.getByText("LightWeight Mode Settings", { exact: true }).click();
    const dialog = page.locator('[data-testid="lite-mode-viewer"]');
    await dialog.locator('input[type="checkbox"]').check();
    await dialog.locator('input[type="text"]').fill("3");
    await page.click('[data-testid="lite-mode-viewer-save"]');
    await dialog.waitFor({ state: "detached" });
    const sent = log.filter((c) => c.cmd === "patch_kestrin_config" && "enable_auto_light_weight_mode" in c.args.payload).map((c) => c.args.payload);
    assert.deepEqual(sent, [{ enable_auto_light_weight_mode: true, auto_light_weight_minutes: 3 }]);
    await waitFor(() => saved().enable_auto_light_weight_mode === true, "the saved lightweight settings");
    assert.equal(saved().auto_light_weight_minutes, 3);
    await page.context().close();
  });

  const webdavRefusals = [
    { url: "", username: "u", password: "p", text: "WebDAV URL cannot be empty" },
    { url: "ftp://127.0.0.1/dav", username: "u", password: "p", text: "Invalid WebDAV URL format" },
    { url: "http://127.0.0.1:9/dav", username: " ", password: "p", text: "Username cannot be empty" },
    { url: "http://127.0.0.1:9/dav", username: "u", password: "", text: "Password cannot be empty" },
  ];

  it("webdav: bad input is refused with its text, good input is saved and an unreachable server shows as failed", async () => {
    const { page, log } = await open();
    await page.getByText("Backup Setting", { exact: true }).click();
    await page.click('[data-testid="backup-webdav-config"]');
    const dialog = page.locator('[data-testid="backup-webdav"]');
    for (const c of webdavRefusals) {
      await dialog.locator('[data-testid="webdav-url"]').fill(c.url);
      await dialog.locator('[data-testid="webdav-username"]').fill(c.username);
      await dialog.locator('[data-testid="webdav-password"]').fill(c.password);
      await dialog.locator('[data-testid="webdav-save"]').click();
      await page.getByText(c.text, { exact: true }).first().waitFor({ timeout: 15000 });
    }
    assert.deepEqual(log.filter((c) => c.cmd === "save_webdav_config"), [], "a refused form reaches the client");
    await dialog.locator('[data-testid="webdav-url"]').fill(" http://127.0.0.1:9/dav ");
    await dialog.locator('[data-testid="webdav-username"]').fill("u");
    await dialog.locator('[data-testid="webdav-password"]').fill("p");
    await dialog.locator('[data-testid="webdav-save"]').click();
    await page.getByText("WebDAV configuration saved successfully", { exact: true }).first().waitFor({ timeout: 15000 });
    const sent = log.filter((c) => c.cmd === "save_webdav_config").map((c) => c.args);
    assert.equal(sent.length, 1);
    assert.equal(sent[0].url, "http://127.0.0.1:9/dav");
    // The save contacts the server once; nothing listens there, so the set is marked failed.
    await page.waitForFunction(() => JSON.parse(localStorage.getItem("webdav_status_cache") ?? "null")?.status === "failed", null, { timeout: 30000 });
    await waitFor(() => saved().webdav_url, "the stored WebDAV URL");
    assert.ok(!JSON.stringify(saved()).includes("127.0.0.1:9/dav"), "the WebDAV URL is stored in the clear");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    const listed = log.filter((c) => c.cmd === "list_webdav_backup").length;
    // Reopened, the stored set is complete and unchanged: it offers its actions and, marked failed, is not contacted.
    await page.click('[data-testid="backup-webdav-config"]');
    await dialog.locator('[data-testid="webdav-refresh"]').waitFor({ timeout: 15000 });
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await page.click('[data-testid="backup-webdav-history"]');
    const summary = page.locator('[data-testid="backup-summary"]');
    await waitFor(async () => (await summary.textContent()) === "Upload a snapshot to your WebDAV server once credentials are set.", "the failed status in the history");
    assert.equal(log.filter((c) => c.cmd === "list_webdav_backup").length, listed, "a failed set is contacted again unasked");
    await page.context().close();
  });

  it("backup: a local backup appears in the history and restoring it brings the backed-up setting back", async () => {
    const { page, log } = await open();
    const before = saved().theme_setting?.primary_color;
    await page.getByText("Backup Setting", { exact: true }).click();
    await page.click('[data-testid="backup-local-create"]');
    await page.getByText("Local backup created successfully", { exact: true }).first().waitFor({ timeout: 30000 });
    await page.keyboard.press("Escape");
    await page.locator('[data-testid="backup-viewer"]').waitFor({ state: "detached" });

    await page.getByText("Theme Setting", { exact: true }).click();
    await page.locator('[data-testid="theme-primary_color"]').fill("#abcdef");
    await page.click('[data-testid="theme-viewer-save"]');
    await page.locator('[data-testid="theme-viewer"]').waitFor({ state: "detached" });
    await waitFor(() => saved().theme_setting?.primary_color === "#abcdef", "the changed theme");

    await page.getByText("Backup Setting", { exact: true }).click();
    await page.click('[data-testid="backup-local-history"]');
    const entries = page.locator('[data-testid="backup-history"] [data-testid="backup-entry"]');
    await entries.first().waitFor({ timeout: 15000 });
    assert.equal(await entries.count(), 1);
    assert.match(await entries.first().getAttribute("data-filename"), /\.zip$/);
    assert.match(await page.locator('[data-testid="backup-summary"]').textContent(), /^1 backups/);
    await entries.first().locator('[data-testid="backup-restore"]').click();
    await page.click('[data-testid="backup-confirm-ok"]');
    await page.getByText("Restore Success, App will restart in 1s", { exact: true }).first().waitFor({ timeout: 30000 });
    assert.equal(log.filter((c) => c.cmd === "restore_local_backup").length, 1);
    await waitFor(() => saved().theme_setting?.primary_color === before, "the restored theme");
    await page.context().close();
  });
});
