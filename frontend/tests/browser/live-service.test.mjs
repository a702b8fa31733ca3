import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";

import { fixtureFiles } from "./fixture-profile.mjs";
import { startHarness } from "./harness.mjs";
import { alive, coreAnswers, coresOf, installService, openHome, programPath, servicePid, setWindow, startClient, waitFor } from "./live-client.mjs";

const live = programPath ? describe : describe.skip;
const invoke = (page, cmd, args) => page.evaluate(([c, a]) => window.__QUENOR_IPC__.invoke(c, a), [cmd, args]);
live("a core whose service process ended", () => {
  let h;
  let client;
  before(async () => {
    h = await startHarness();
    client = await startClient({ settings: "home_cards: {ip: false}\n" });
  });
  after(async () => {
    await client?.stop();
    await h?.close();
  });

  const open = () => openHome(h, client);

  it("after the service process is killed and the client restarted, the core runs again or the home page says it does not", async () => {
    let page = await open();
    await installService(page, client);
    const pid = servicePid(client);
    assert.ok(pid > 0 && alive(pid), "the service runs");
    await page.context().close();

    process.kill(pid, "SIGKILL");
    await waitFor(() => !alive(pid), "the service process to end");
    // The client finds its core gone with the service.
    await waitFor(() => client.appLog().includes("Core running mode changed: Service -> NotRunning"), "the client to find its core gone", 90000);
    await client.restart();
    page = await open();
    // Either the core answers (the sidecar took over from the ended service), or the page says it does not run.
    const outcome = await waitFor(
      async () => ((await coreAnswers(page)) ? "core" : (await page.locator('[data-testid="core-stopped"]').count()) > 0 ? "alert" : null),
      "the core to answer or the home page to show that none runs",
      60000,
    );
    assert.equal(outcome, "core", client.appLog().split("\n").filter((l) => /Core|Service/.test(l)).slice(-15).join("\n"));
    const state = await invoke(page, "get_runtime_state");
    assert.equal(state.mode, "Sidecar");
    assert.equal(coresOf(client.home).length, 1);
    await page.context().close();
  });

  // Another core of this machine (here: of this platform root) forbids a sidecar.
  const startStrayCore = () => {
    const home = mkdtempSync(join(tmpdir(), "quenor-stray-"));
    writeFileSync(join(home, "config.yaml"), "mixed-port: 0\nrules:\n  - MATCH,DIRECT\n");
    const child = spawn(join(dirname(programPath), "kestrin-mihomo"), ["-d", home, "-ext-ctl-unix", join(home, "ctl.sock")], {
      env: { ...process.env, QUENOR_PLATFORM_ROOT: client.platform },
      stdio: "ignore",
    });
    const exited = new Promise((r) => child.once("exit", r));
    return {
      async stop() {
        child.kill("SIGKILL");
        await exited;
        rmSync(home, { recursive: true, force: true });
      },
    };
  };

  const shoot = async (page, name) => {
    const dir = process.env.QUENOR_SCREENSHOTS;
    if (!dir) return;
    for (const theme of ["light", "dark"]) {
      await invoke(page, "patch_kestrin_config", { payload: { theme_mode: theme } });
      await page.waitForFunction((t) => (document.documentElement.dataset.theme ?? "light") === t || getComputedStyle(document.body).colorScheme === t, theme);
      await page.waitForTimeout(500);
      await page.screenshot({ path: join(dir, `${name}-${theme}.png`) });
    }
    await invoke(page, "patch_kestrin_config", { payload: { theme_mode: "light" } });
  };

  it("a start the hand-off refuses shows on the home page that no core runs, and the sidecar brings one back", async () => {
    const stray = startStrayCore();
    try {
      await client.restart();
      const page = await open();
      const alert = page.locator('[data-testid="core-stopped"]');
      await alert.waitFor({ timeout: 60000 });
      await alert.getByText(/Sidecar fallback withheld: .*refusing a second core/).waitFor({ timeout: 10000 });
      assert.match(await alert.innerText(), /^Core Not Running: Service unavailable \(/);
      assert.equal((await invoke(page, "get_runtime_state")).mode, "NotRunning");
      assert.equal(coresOf(client.home).length, 0);
      await shoot(page, "home-no-core");

      // The service dialog over the page offers the sidecar; before, it refused while the service was listed as running.
      await stray.stop();
      await page.getByRole("dialog").getByRole("button", { name: "Continue with Sidecar" }).click();
      await alert.waitFor({ state: "detached", timeout: 60000 });
      await waitFor(() => coreAnswers(page), "the core to answer", 30000);
      assert.equal((await invoke(page, "get_runtime_state")).mode, "Sidecar");
      assert.equal(coresOf(client.home).length, 1);
      // Nothing says any more that another core kept this one from starting.
      const stale = page.locator('[data-testid="notice-stack"]').getByText("Another core process is still running", { exact: false });
      assert.equal(await stale.count(), 0, "a notice of the other core after the recovery");
      await shoot(page, "home-recovered");
      await page.context().close();
    } finally {
      await stray.stop();
    }
  });
});

live("a quit while the service process is gone", () => {
  let h;
  let client;
  before(async () => {
    h = await startHarness();
    client = await startClient({ settings: "home_cards: {ip: false}\n" });
  });
  after(async () => {
    await client?.stop();
    await h?.close();
  });

  it("ends the client even before it has found the core gone with the service", async () => {
    const page = await openHome(h, client);
    await installService(page, client);
    const pid = servicePid(client);
    assert.ok(pid > 0 && alive(pid), "the service runs");
    await page.context().close();

    process.kill(pid, "SIGKILL");
    await waitFor(() => !alive(pid), "the service process to end");
    // The quit asks a service that is gone to stop the core; the client ends
    // within a minute of SIGTERM or restart() fails.
    await client.restart();
  });
});

// Both themes of the page as it stands, when screenshots are asked for.
async function shootNotice(page, name) {
  const dir = process.env.QUENOR_SCREENSHOTS;
  if (!dir) return;
  for (const theme of ["light", "dark"]) {
    await page.evaluate((t) => window.__QUENOR_IPC__.invoke("patch_kestrin_config", { payload: { theme_mode: t } }), theme);
    await page.waitForTimeout(600);
    await page.screenshot({ path: join(dir, `${name}-${theme}.png`) });
  }
}

live("TUN on a profile whose DNS the core refuses", () => {
  let h;
  let client;
  before(async () => {
    h = await startHarness();
    const files = fixtureFiles("http://127.0.0.1:9");
    // Without file providers: the service takes no asset paths of a profile.
    files["profiles/fixture.yaml"] = [
      "dns:",
      "  enable: false",
      "  nameserver: []",
      "proxies:",
      "  - {name: hk-1, type: ss, server: 127.0.0.1, port: 9, cipher: aes-128-gcm, password: x}",
      "proxy-groups:",
      "  - {name: Proxy, type: select, proxies: [hk-1, DIRECT]}",
      "rules:",
      "  - MATCH,Proxy",
      "",
    ].join("\n");
    client = await startClient({ settings: "home_cards: {ip: false, network: true}\n", files });
  });
  after(async () => {
    await client?.stop();
    await h?.close();
  });

  it("says in the page's language that TUN could not be turned on and why, and leaves it off", async () => {
    const page = await openHome(h, client);
    await installService(page, client);
    await waitFor(async () => (await invoke(page, "get_runtime_state")).tunCapable, "TUN to be possible", 60000);
    await page.getByRole("tab", { name: "TUN Mode" }).click();
    await page.click('[data-testid="tun-switch"]');
    const notice = page.locator('[data-testid="notice-stack"] [role="alert"]').filter({ hasText: "The configuration check failed" });
    await notice.waitFor({ timeout: 30000 });
    assert.equal(await notice.innerText(), "The configuration check failed if DNS configuration is turned on, NameServer cannot be empty");
    assert.equal(await page.locator('[data-testid="notice-stack"]').getByText("level=", { exact: false }).count(), 0);
    await shootNotice(page, "tun-dns-refused");
    assert.notEqual((await invoke(page, "get_kestrin_config")).enable_tun_mode, true);
    await page.context().close();
  });
});
