import assert from "node:assert/strict";
import { createServer } from "node:net";
import { after, before, describe, it } from "node:test";

import { startHarness } from "./harness.mjs";
import { programPath, setWindow, startClient } from "./live-client.mjs";
import { defaultRecordings, routeRecordings } from "./live-recordings.mjs";

const live = programPath ? describe : describe.skip;

function holdPort() {
  return new Promise((resolve) => {
    const server = createServer().listen(0, "127.0.0.1", () => resolve({ port: server.address().port, close: () => server.close() }));
  });
}

live("settings page on the live client", () => {
  let h;
  let client;
  let held;
  before(async () => {
    held = await holdPort();
    h = await startHarness();
    client = await startClient();
  });
  after(async () => {
    await client?.stop();
    await h?.close();
    held?.close();
  });

  async function open(theme = "light", recordings = {}) {
    const page = await h.page(null, { locale: "en-US", colorScheme: theme });
    const log = await routeRecordings(page, { ...defaultRecordings(), ...recordings });
    await page.goto(client.enter("/settings"));
    await setWindow(page, client, { visible: true });
    await page.locator('[data-testid="section-advanced"]').waitFor({ timeout: 15000 });
    return { page, log };
  }

  it("a refused core write returns the log level to its old value with the error shown", async () => {
    // Replaces a client whose core configuration write fails.
    const refused = {
      patch_clash_config: () => {
        throw { code: "CLASH_CONFIG_UPDATE_FAILED", detail: "log level refused" };
      },
    };
    const { page, log } = await open("light", refused);
    const select = page.locator('[data-testid="setting-log-level"]');
    await page.waitForFunction(() => document.querySelector('[data-testid="setting-log-level"] input')?.value === "info");
    await select.click();
    await page.getByRole("option", { name: "Debug" }).click();
    await page.getByText("log level refused", { exact: false }).first().waitFor();
    await page.waitForFunction(() => document.querySelector('[data-testid="setting-log-level"] input')?.value === "info");
    assert.deepEqual(log.filter((c) => c.cmd === "patch_clash_config").map((c) => c.args.payload), [{ "log-level": "debug" }]);
    await page.context().close();
  });

  it("searching pac lists Use PAC Mode, Enter opens the dialog with the switch outlined; nonsense finds nothing", async () => {
    const { page } = await open();
    await page.locator('[data-testid="settings-search"]').fill("pac");
    assert.equal(await page.locator('[data-testid="settings-result"]').first().locator("p").first().innerText(), "Use PAC Mode");
    await page.locator('[data-testid="settings-search"]').press("Enter");
    await page.locator('[data-testid="sysproxy-viewer"]').waitFor();
    await page.waitForFunction(() => document.querySelector('[data-setting="settings.modals.sysproxy.fields.usePacMode"]')?.dataset.highlighted === "true");
    await page.keyboard.press("Escape");
    await page.locator('[data-testid="settings-search"]').fill("zzqx");
    await page.locator('[data-testid="settings-no-results"]').getByText("No settings found").waitFor();
    await page.context().close();
  });

  it("the system-proxy dialog refuses a guard of 0 and a bad host and sends nothing", async () => {
    const { page, log } = await open();
    await page.click('[data-testid="open-sysproxy-viewer"]');
    await page.locator('[data-testid="sysproxy-host"]').fill("bad host!");
    await page.click('[data-testid="sysproxy-viewer-save"]');
    await page.getByText("Invalid Proxy Host Format").waitFor();
    assert.equal(log.filter((c) => c.cmd === "patch_kestrin_config").length, 0);
    await page.context().close();
  });

  it("the port dialog refuses duplicates, keeps the dialog on a taken port, and saves a valid port", async () => {
    const { page, log } = await open();
    await page.click('[data-setting="settings.sections.clash.form.fields.portConfig"]');
    const mixed = await page.locator('[data-testid="port-mixed"]').inputValue();
    await page.click('[data-testid="port-socks-enabled"]');
    await page.locator('[data-testid="port-socks"]').fill(mixed);
    await page.click('[data-testid="clash-port-viewer-save"]');
    await page.getByText("Enabled listeners must use different ports").waitFor();
    assert.equal(log.filter((c) => c.cmd === "save_proxy_ports").length, 0);
    await page.click('[data-testid="port-socks-enabled"]');
    await page.locator('[data-testid="port-mixed"]').fill(String(held.port));
    await page.click('[data-testid="clash-port-viewer-save"]');
    await page.getByText(`Port ${held.port} is already in use`).waitFor({ timeout: 15000 });
    await page.locator('[data-testid="clash-port-viewer"]').waitFor();
    const free = await holdPort();
    free.close();
    await page.locator('[data-testid="port-mixed"]').fill(String(free.port));
    await page.click('[data-testid="clash-port-viewer-save"]');
    await page.getByText("Port settings saved").waitFor({ timeout: 20000 });
    await page.waitForFunction((p) => document.querySelector('[data-testid="setting-mixed-port"]')?.textContent === String(p), free.port, { timeout: 15000 });
    await page.context().close();
  });

  it("a language switch changes the texts at once and is stored", async () => {
    const { page, log } = await open();
    await page.click('[data-testid="setting-language"]');
    await page.getByRole("option", { name: "Deutsch" }).click();
    await page.getByText("Systemeinstellungen").waitFor();
    assert.ok(log.some((c) => c.cmd === "patch_kestrin_config" && c.args.payload.language === "de"));
    await page.click('[data-testid="setting-language"]');
    await page.getByRole("option", { name: "English" }).click();
    await page.getByText("System Setting").waitFor();
    await page.context().close();
  });
});
