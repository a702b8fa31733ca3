import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { parse } from "yaml";

import { fixtureFiles } from "./fixture-profile.mjs";
import { startHarness } from "./harness.mjs";
import { freePort, programPath, setWindow, startClient, waitFor } from "./live-client.mjs";
import { underWine } from "./wine-client.mjs";
import { defaultRecordings, routeRecordings } from "./live-recordings.mjs";

const live = programPath ? describe : describe.skip;

live("settings dialogs on the live client", () => {
  let h;
  let client;
  before(async () => {
    h = await startHarness();
    const files = fixtureFiles("http://127.0.0.1:9");
    // A profile bringing its own DNS, so the override has to be confirmed.
    files["profiles/fixture.yaml"] += "dns:\n  enable: true\n  nameserver: [1.1.1.1]\n  proxy-server-nameserver: [1.1.1.1]\n";
    client = await startClient({ hooks: ["desktop-standin"], files });
  });
  after(async () => {
    await client?.stop();
    await h?.close();
  });

  async function open(holds = {}) {
    const page = await h.page(null, { locale: "en-US" });
    const log = await routeRecordings(page, defaultRecordings(), holds);
    await page.goto(client.enter("/settings"));
    await setWindow(page, client, { visible: true });
    await page.locator('[data-testid="section-advanced"]').waitFor({ timeout: 15000 });
    return { page, log };
  }
  const invoke = (page, cmd, args) => page.evaluate(([c, a]) => window.__QUENOR_IPC__.invoke(c, a), [cmd, args]);
  // The controller dialog opened while the client's answer to its read is held.
  async function openControllerHeld() {
    let release;
    const { page } = await open({ get_clash_info: new Promise((r) => (release = r)) });
    await page.click('[data-setting="settings.sections.clash.form.fields.external"]');
    await page.locator('[data-testid="controller-viewer-loading"]').waitFor();
    return { page, release };
  }

  it("TUN: the dialog starts from the runtime tun, Save sends the tun block and reactivates the profile", async () => {
    const { page, log } = await open();
    const runtime = await invoke(page, "get_runtime_config");
    await page.click('[data-testid="open-tun-viewer"]');
    assert.equal(await page.locator('[data-testid="tun-device"]').inputValue(), String(runtime.tun?.device ?? "Mihomo"));
    await page.click('[data-testid="tun-stack-gvisor"]');
    await page.locator('[data-testid="tun-device"]').fill("qn-tun");
    await page.locator('[data-testid="tun-mtu"]').fill("1400");
    await page.click('[data-testid="tun-viewer-save"]');
    await page.locator('[data-testid="tun-viewer"]').waitFor({ state: "detached" });
    const sent = log.filter((c) => c.cmd === "patch_clash_config").map((c) => c.args.payload.tun);
    assert.equal(sent.length, 1);
    assert.equal(sent[0].stack, "gvisor");
    assert.equal(sent[0].device, "qn-tun");
    assert.equal(sent[0].mtu, 1400);
    await waitFor(() => log.some((c) => c.cmd === "enhance_profiles"), "the reactivation");
    const after = await invoke(page, "get_runtime_config");
    assert.equal(after.tun.device, "qn-tun");
    assert.equal(after.tun.stack, "gvisor");
    await page.context().close();
  });

  it("controller: a TCP controller with a secret answers; CORS origins reach the core; a Web UI address opens with its placeholders filled", async () => {
    const { page, log } = await open();
    const port = await freePort();
    await page.click('[data-setting="settings.sections.clash.form.fields.external"]');
    await page.click('[data-testid="controller-enable"]');
    await page.locator('[data-testid="controller-address"]').fill(`127.0.0.1:${port}`);
    await page.locator('[data-testid="controller-secret"]').fill("");
    await page.click('[data-testid="controller-viewer-save"]');
    await page.getByText("Secret cannot be empty", { exact: false }).first().waitFor();
    await page.locator('[data-testid="controller-secret"]').fill("s3cret word");
    await page.click('[data-testid="controller-viewer-save"]');
    await page.locator('[data-testid="controller-viewer"]').waitFor({ state: "detached", timeout: 15000 });
    const answer = await waitFor(async () => {
      try {
        const r = await fetch(`http://127.0.0.1:${port}/version`, { headers: { Authorization: "Bearer s3cret word" } });
        return r.ok ? r.json() : undefined;
      } catch {
        return undefined;
      }
    }, "the TCP controller").catch((error) => {
      const sent = log.filter((c) => c.cmd === "patch_clash_config").map((c) => c.args.payload);
      throw new Error(`${error.message} on 127.0.0.1:${port}; sent ${JSON.stringify(sent)}\n${client.appLog().split("\n").slice(-30).join("\n")}`);
    });
    assert.match(answer.version, /./);
    assert.equal((await fetch(`http://127.0.0.1:${port}/version`)).status, 401);

    await page.click('[data-testid="open-cors-viewer"]');
    await page.click('[data-testid="cors-add"]');
    await page.locator('[data-testid="cors-origin"]').last().fill("https://panel.example.org");
    await page.click('[data-testid="external-controller-cors-save"]');
    await page.locator('[data-testid="external-controller-cors"]').waitFor({ state: "detached", timeout: 20000 });
    const cors = log.filter((c) => c.cmd === "patch_clash_config" && c.args.payload["external-controller-cors"]).at(-1).args.payload["external-controller-cors"];
    assert.ok(cors["allow-origins"].includes("https://panel.example.org"));
    const runtime = await invoke(page, "get_runtime_config");
    assert.ok(runtime["external-controller-cors"]["allow-origins"].includes("https://panel.example.org"));
    assert.ok(log.some((c) => c.cmd === "restart_core"));

    await page.click('[data-setting="settings.sections.clash.form.fields.webUI"]');
    await page.click('[data-testid="web-ui-new"]');
    await page.locator('[data-testid="web-ui-viewer"] input').last().fill("http://%host:%port/quenor-ui/?secret=%secret");
    await page.click('[data-testid="web-ui-save"]');
    const entry = page.locator('[data-testid="web-ui-entry"]').filter({ hasText: "quenor-ui" });
    await entry.locator('[data-testid="web-ui-open"]').click();
    // Under Wine the shell hands the address to the opener registered in the prefix.
    const opened = underWine ? process.env.QUENOR_WINE_SHELL_OPENED : join(client.platform, "desktop", "opened");
    const info = await invoke(page, "get_clash_info");
    const shown = await waitFor(() => existsSync(opened) && readFileSync(opened, "utf8"), "the opener");
    const controllerPort = info.server.slice(info.server.indexOf(":") + 1);
    assert.match(shown, new RegExp(`http://127\\.0\\.0\\.1:${controllerPort}/quenor-ui/\\?secret=${encodeURIComponent(info.secret ?? "").replace(/[%]/g, "%")}`));
    assert.doesNotMatch(shown, /%host|%port|%secret/);
    await page.context().close();
  });

  it("controller: the dialog shows loading until the controller's address and secret arrive, then shows them", async () => {
    const { page, release } = await openControllerHeld();
    assert.equal(await page.locator('[data-testid="controller-address"]').count(), 0);
    assert.equal(await page.locator('[data-testid="controller-viewer-save"]').isDisabled(), true);
    release();
    const address = page.locator('[data-testid="controller-address"]');
    await address.waitFor();
    const info = await invoke(page, "get_clash_info");
    assert.equal(await address.inputValue(), info.server);
    assert.equal(await page.locator('[data-testid="controller-secret"]').inputValue(), info.secret ?? "");
    await page.context().close();
  });

  it("screenshots of the controller dialog loading and loaded, light and dark", async (t) => {
    const dir = process.env.QUENOR_SCREENSHOTS;
    if (!dir) return t.skip("QUENOR_SCREENSHOTS names no folder");
    const shoot = async (theme) => {
      const { page, release } = await openControllerHeld();
      await page.waitForFunction((wanted) => getComputedStyle(document.body).colorScheme === wanted, theme);
      await page.waitForTimeout(400);
      await page.screenshot({ path: join(dir, `controller-dialog-${theme}-loading.png`) });
      release();
      await page.locator('[data-testid="controller-address"]').waitFor();
      await page.waitForTimeout(400);
      await page.screenshot({ path: join(dir, `controller-dialog-${theme}.png`) });
      await page.context().close();
    };
    const setTheme = async (theme) => {
      const { page } = await open();
      await invoke(page, "patch_kestrin_config", { payload: { theme_mode: theme } });
      await page.context().close();
    };
    await shoot("light");
    await setTheme("dark");
    await shoot("dark");
    await setTheme("light");
  });

  // The whole running configuration is megabytes on a large profile: only the dialogs showing it read it, when they open.
  it("a core setting changed with every dialog closed reads no running configuration; the TUN, CORS and tunnels dialogs read it as they open", async () => {
    const { page, log } = await open();
    const reloads = () => client.coreRequests().filter((r) => r.method === "PUT" && r.path === "/configs").length;
    const first = reloads();
    const lan = await page.locator('[data-testid="setting-allow-lan"] input').isChecked();
    await page.click('[data-testid="setting-allow-lan"] input');
    await waitFor(() => reloads() > first, "the core to reload");
    const patched = () => log.findIndex((c) => c.cmd === "patch_clash_config");
    await waitFor(() => patched() >= 0 && log.slice(patched()).some((c) => c.cmd === "plugin:mihomo|get_base_config"), "the core to be read again");
    await waitFor(() => log.slice(patched()).some((c) => c.cmd === "get_runtime_summary"), "the refresh event's read");
    await waitFor(async () => (await page.locator('[data-testid="setting-allow-lan"] input').isChecked()) === !lan, "the control to show the core's new value");
    const reads = () => log.filter((c) => c.cmd === "get_runtime_config").length;
    assert.equal(reads(), 0);

    const runtime = await invoke(page, "get_runtime_config");
    const dialogs = [
      ['[data-testid="open-tun-viewer"]', "tun-viewer", async () => assert.equal(await page.locator('[data-testid="tun-device"]').inputValue(), runtime.tun.device)],
      ['[data-testid="open-cors-viewer"]', "external-controller-cors", async () =>
        assert.ok((await page.locator('[data-testid="cors-origin"]').evaluateAll((inputs) => inputs.map((i) => i.value))).includes("https://panel.example.org"))],
      ['[data-setting="settings.sections.clash.form.fields.tunnels"]', "tunnels-viewer", async () =>
        assert.equal(await page.locator('[data-testid="tunnel-entry"]').count(), (runtime.tunnels ?? []).length)],
    ];
    for (const [opener, id, filled] of dialogs) {
      const before = reads();
      await page.click(opener);
      await page.locator(`[data-testid="${id}-save"]:not([disabled])`).waitFor({ timeout: 15000 });
      assert.equal(reads(), before + 1, id);
      await filled();
      await page.click(`[data-testid="${id}-cancel"]`);
      await page.locator(`[data-testid="${id}"]`).waitFor({ state: "detached" });
    }
    await page.context().close();
  });

  it("core: switching to the alpha variant shows the alpha stand-in's version", async () => {
    const { page } = await open();
    await page.click('[data-testid="open-clash-core-viewer"]');
    await page.click('[data-testid="core-kestrin-mihomo-alpha"]');
    await page.locator('[data-testid="core-dialog-version"]').getByText("alpha", { exact: false }).waitFor({ timeout: 20000 });
    assert.match(readFileSync(join(client.home, "kestrin.yaml"), "utf8"), /clash_core: kestrin-mihomo-alpha/);
    await page.click('[data-testid="core-kestrin-mihomo"]');
    await page.waitForFunction(() => !/alpha/.test(document.querySelector('[data-testid="core-dialog-version"]')?.textContent ?? "alpha"), null, { timeout: 20000 });
    await page.context().close();
  });

  it("DNS: the dialog shows loading until the file's values arrive, then its switches as the file has them", async () => {
    let release;
    const { page } = await open({ get_dns_config_content: new Promise((r) => (release = r)) });
    // Values other than the dialog's defaults, so defaults shown early would be seen.
    const saved = { enable: false, ipv6: false, "use-hosts": true };
    await invoke(page, "save_dns_config", { dnsConfig: { dns: saved } });
    await page.click('[data-testid="open-dns-viewer"]');
    await page.locator('[data-testid="dns-viewer-loading"]').waitFor();
    assert.equal(await page.locator('[data-testid="dns-enable"]').count(), 0);
    assert.equal(await page.locator('[data-testid="dns-viewer-save"]').isDisabled(), true);
    release();
    await page.locator('[data-testid="dns-enable"]').waitFor();
    assert.equal(await page.locator('[data-testid="dns-viewer-loading"]').count(), 0);
    assert.deepEqual(parse(readFileSync(join(client.home, "dns_config.yaml"), "utf8")).dns, saved);
    for (const [key, on] of Object.entries(saved)) assert.equal(await page.locator(`[data-testid="dns-${key}"] input`).isChecked(), on, key);
    await page.context().close();
  });

  it("DNS: bad YAML is refused, the advanced text keeps unknown keys, the override asks before it turns on", async () => {
    const { page, log } = await open();
    await page.click('[data-testid="open-dns-viewer"]');
    await page.click('[data-testid="dns-mode-toggle"]');
    const yaml = page.locator('[data-testid="dns-yaml"]');
    await yaml.fill("enable: [unclosed");
    await page.click('[data-testid="dns-viewer-save"]');
    await page.getByText("Invalid YAML format").first().waitFor();
    assert.equal(log.filter((c) => c.cmd === "save_dns_config").length, 0);
    await yaml.fill("enable: true\nipv6: false\nnameserver:\n  - 223.5.5.5\nquenor-unknown-key: kept\n");
    await page.click('[data-testid="dns-viewer-save"]');
    await page.locator('[data-testid="dns-viewer"]').waitFor({ state: "detached", timeout: 15000 });
    const saved = log.filter((c) => c.cmd === "save_dns_config").at(-1).args;
    assert.equal(JSON.stringify(saved).includes("quenor-unknown-key"), true);
    assert.match(readFileSync(join(client.home, "dns_config.yaml"), "utf8"), /quenor-unknown-key/);

    await page.click('[data-testid="setting-dns-override"]');
    await page.locator('[data-testid="dns-override-confirm"]').getByText("Enable DNS Overwrite?").waitFor();
    await page.click('[data-testid="dns-override-enable"]');
    await page.waitForFunction(() => document.querySelector('[data-testid="setting-dns-override"] input')?.checked === true, null, { timeout: 15000 });
    const calls = log.filter((c) => c.cmd === "set_dns_override").map((c) => c.args);
    assert.equal(calls.length, 2);
    assert.equal(calls[0].enabled, true);
    assert.ok(calls[1].confirmation, JSON.stringify(calls));
    await page.context().close();
  });
});
