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
});
