import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { startHarness } from "./harness.mjs";
import { programPath, setWindow, startClient, waitFor } from "./live-client.mjs";

const live = programPath ? describe : describe.skip;
const invoke = (page, cmd, args) => page.evaluate(([c, a]) => window.__QUENOR_IPC__.invoke(c, a), [cmd, args]);

// Every notice text the page shows, as it is added.
async function watchNotices(page) {
  await page.evaluate(() => {
    window.__notices = [];
    new MutationObserver((changes) => {
      for (const change of changes) for (const node of change.addedNodes) if (node.textContent) window.__notices.push(node.textContent);
    }).observe(document.querySelector('[data-testid="notice-stack"]'), { childList: true, subtree: true });
  });
}

async function openSettings(h, client) {
  const page = await h.page(null, { locale: "en-US" });
  await page.goto(client.enter("/settings"));
  await setWindow(page, client, { visible: true });
  await page.locator('[data-testid="section-clash"]').waitFor({ timeout: 15000 });
  await watchNotices(page);
  return page;
}

const checked = (page, id) => page.locator(`[data-testid="${id}"] input`).isChecked();

live("core settings changed in a row while each reload takes a while", () => {
  let h;
  let client;
  before(async () => {
    h = await startHarness();
    client = await startClient({ settings: "home_cards: {ip: false}\n", faults: { routes: [{ method: "PUT", path: "/configs*", delay_ms: 1500 }] } });
  });
  after(async () => {
    await client?.stop();
    await h?.close();
  });

  it("each change is held until the one before it answers, and all of them apply", async () => {
    const page = await openSettings(h, client);
    const before = await invoke(page, "get_runtime_config");
    const reloads = () => client.coreRequests().filter((r) => r.method === "PUT" && r.path === "/configs").length;
    const first = reloads();
    const ipv6 = await checked(page, "setting-ipv6");
    const unified = await checked(page, "setting-unified-delay");
    const lan = await checked(page, "setting-allow-lan");
    await page.click('[data-testid="setting-ipv6"] input');
    await page.click('[data-testid="setting-unified-delay"] input');
    await page.click('[data-testid="setting-allow-lan"] input');
    // The controls show the choices at once.
    assert.equal(await checked(page, "setting-ipv6"), !ipv6);
    assert.equal(await checked(page, "setting-unified-delay"), !unified);
    assert.equal(await checked(page, "setting-allow-lan"), !lan);
    await waitFor(async () => {
      const runtime = await invoke(page, "get_runtime_config");
      return runtime.ipv6 === !ipv6 && runtime["unified-delay"] === !unified && runtime["allow-lan"] === !lan;
    }, "the three changes to apply", 60000);
    assert.ok(reloads() >= first + 1, "the core reloaded");
    await page.waitForTimeout(1000);
    assert.deepEqual(await page.evaluate(() => window.__notices.filter((n) => /already running|failed/i.test(n))), []);
    assert.equal(await checked(page, "setting-ipv6"), !ipv6);
    assert.equal(await checked(page, "setting-unified-delay"), !unified);
    assert.equal(await checked(page, "setting-allow-lan"), !lan);
    assert.notEqual(before.ipv6, !ipv6);
    await page.context().close();
  });
});

live("a core setting whose reload the core refuses", () => {
  let h;
  let client;
  before(async () => {
    h = await startHarness();
    client = await startClient({
      settings: "home_cards: {ip: false}\n",
      faults: { routes: [{ method: "PUT", path: "/configs*", status: 400, body: '{"message":"refused by the core"}', times: 1 }] },
    });
  });
  after(async () => {
    await client?.stop();
    await h?.close();
  });

  // The client then replaces the core with the new configuration.
  it("a reload the core refuses is applied by a new core, and the control keeps the new value", async () => {
    const page = await openSettings(h, client);
    const ipv6 = await checked(page, "setting-ipv6");
    await page.click('[data-testid="setting-ipv6"] input');
    await waitFor(async () => (await invoke(page, "get_runtime_config")).ipv6 === !ipv6, "the change to apply", 60000);
    await waitFor(() => client.appLog().includes("restart core to apply it"), "the core to be replaced", 30000);
    // Later reads of the stored and the running value do not move it.
    await page.waitForTimeout(5000);
    assert.equal(await checked(page, "setting-ipv6"), !ipv6);
    assert.deepEqual(await page.evaluate(() => window.__notices.filter((n) => /already running|failed/i.test(n))), []);
    await page.reload();
    await page.locator('[data-testid="section-clash"]').waitFor({ timeout: 15000 });
    await waitFor(async () => (await checked(page, "setting-ipv6")) === !ipv6, "the control to read the new value after a reload", 10000);
    await page.context().close();
  });
});

live("five changes of three core settings in a row, two of them changed twice", () => {
  let h;
  let client;
  before(async () => {
    h = await startHarness();
    client = await startClient({ settings: "home_cards: {ip: false}\n", faults: { routes: [{ method: "PUT", path: "/configs*", delay_ms: 800 }] } });
  });
  after(async () => {
    await client?.stop();
    await h?.close();
  });

  it("each control keeps its last choice while the changes run, and every change applies", async () => {
    const page = await openSettings(h, client);
    const ids = ["setting-ipv6", "setting-unified-delay", "setting-allow-lan"];
    const keys = { "setting-ipv6": "ipv6", "setting-unified-delay": "unified-delay", "setting-allow-lan": "allow-lan" };
    const wanted = {};
    for (const id of ["setting-ipv6", "setting-unified-delay", "setting-allow-lan", "setting-ipv6", "setting-allow-lan"]) {
      wanted[id] = !(await checked(page, id));
      await page.click(`[data-testid="${id}"] input`);
    }
    // What the controls show from now on, sampled until the changes are in.
    await page.evaluate((list) => {
      window.__shown = [];
      window.__sampler = setInterval(() => {
        window.__shown.push(list.map((id) => document.querySelector(`[data-testid="${id}"] input`).checked));
      }, 20);
    }, ids);
    await waitFor(async () => {
      const runtime = await invoke(page, "get_runtime_config");
      return ids.every((id) => runtime[keys[id]] === wanted[id]);
    }, "the five changes to apply", 60000);
    await page.waitForTimeout(1000);
    const shown = await page.evaluate(() => {
      clearInterval(window.__sampler);
      return window.__shown;
    });
    const expected = ids.map((id) => wanted[id]);
    // Runs of equal samples, so a failure shows the sequence the user saw.
    const seen = shown.map((s) => s.join()).filter((s, i, all) => i === 0 || s !== all[i - 1]);
    assert.deepEqual(seen, [expected.join()], `shown ${seen.join(" then ")}`);
    assert.deepEqual(await page.evaluate(() => window.__notices.filter((n) => /already running|failed/i.test(n))), []);
    const runtime = await invoke(page, "get_runtime_config");
    for (const id of ids) assert.equal(runtime[keys[id]], wanted[id], `${keys[id]} in the running configuration`);
    await page.context().close();
  });
});

live("a core setting changed while the client runs an update of its own", () => {
  let h;
  let client;
  before(async () => {
    h = await startHarness();
    client = await startClient({ settings: "home_cards: {ip: false}\n", faults: { routes: [{ method: "PUT", path: "/configs*", delay_ms: 3000 }] } });
  });
  after(async () => {
    await client?.stop();
    await h?.close();
  });

  it("the change waits for that update and applies, with no refusal shown", async () => {
    const page = await openSettings(h, client);
    const ipv6 = await checked(page, "setting-ipv6");
    // The client's own rebuild of the running configuration, not awaited.
    await page.evaluate(() => void window.__QUENOR_IPC__.invoke("enhance_profiles", {}).catch(() => undefined));
    await page.click('[data-testid="setting-ipv6"] input');
    await waitFor(async () => (await invoke(page, "get_runtime_config")).ipv6 === !ipv6, "the change to apply", 60000);
    await page.waitForTimeout(1000);
    assert.equal(await checked(page, "setting-ipv6"), !ipv6);
    assert.deepEqual(await page.evaluate(() => window.__notices.filter((n) => /already running|failed/i.test(n))), []);
    await page.context().close();
  });
});
