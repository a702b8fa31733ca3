// TUN turned on while the core restarts onto a newly installed service.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { startHarness } from "./harness.mjs";
import { openHome, programPath, startClient, waitFor } from "./live-client.mjs";

const live = programPath ? describe : describe.skip;
const invoke = (page, cmd, args) => page.evaluate(([c, a]) => window.__QUENOR_IPC__.invoke(c, a), [cmd, args]);

live("TUN during the restart after the service install", () => {
  let h;
  let client;
  before(async () => {
    h = await startHarness();
    // A large profile, and a service that takes 3 s to answer the core's
    // start: the restart onto it still runs when the switch is clicked.
    const rules = Array.from({ length: 50000 }, (_, i) => `  - DOMAIN-SUFFIX,site${i}.example,DIRECT`);
    const profile = ["dns:", "  enable: false", "  nameserver: [127.0.0.1]", "proxies: []", "rules:", ...rules, "  - MATCH,DIRECT", ""].join("\n");
    const files = {
      "profiles.yaml": "current: plain\nitems:\n- uid: plain\n  type: local\n  name: Plain\n  file: plain.yaml\n  updated: 1700000000\n",
      "profiles/plain.yaml": profile,
    };
    const serviceFaults = { routes: [{ path: "/clash/start", delay_ms: 3000, times: 1 }] };
    client = await startClient({ settings: "home_cards: {ip: false, network: true}\n", files, serviceFaults });
  });
  after(async () => {
    await client?.stop();
    await h?.close();
  });

  it("turns TUN on once the restart is over when it was clicked during the restart", async () => {
    const page = await openHome(h, client);
    await page.getByRole("tab", { name: "TUN Mode" }).click();
    await page.locator('[data-testid="running-mode"]').getByText("User Mode").click();
    const notices = page.locator('[data-testid="notice-stack"]');
    await notices.getByText("Service installed", { exact: true }).waitFor({ timeout: 60000 });
    // The restart checks the service first, and TUN counts as impossible
    // while that check runs (a click then asks for the service); the click
    // lands once the check is over and the core's start waits on the service.
    await waitFor(() => client.appLog().includes("服务已运行且版本匹配，直接使用"), "the restart to reach the core's start", 60000);
    await new Promise((r) => setTimeout(r, 300));
    await page.locator('[data-testid="tun-status"]').getByText("TUN Mode Disabled", { exact: true }).waitFor({ timeout: 30000 });
    assert.ok(!client.appLog().includes("Core running mode changed: NotRunning -> Service"), "the restart was over before the click");
    await page.click('[data-testid="tun-switch"]');
    assert.equal(await notices.getByText("Clash Core Restarted", { exact: true }).count(), 0, "the restart was over before the click");
    await waitFor(
      async () => (await invoke(page, "get_kestrin_config")).enable_tun_mode === true && (await invoke(page, "get_runtime_config")).tun?.enable === true,
      "TUN in the settings and the running configuration",
      120000,
    );
    await page.locator('[data-testid="tun-switch"] input:checked').waitFor({ timeout: 30000 });
    await page.context().close();
  });
});
