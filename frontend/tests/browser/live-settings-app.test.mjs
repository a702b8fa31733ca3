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
});
