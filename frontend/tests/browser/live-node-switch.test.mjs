import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { fixtureFiles } from "./fixture-profile.mjs";
import { startHarness } from "./harness.mjs";
import { programPath, setWindow, startClient } from "./live-client.mjs";

const live = programPath ? describe : describe.skip;
// The core takes its time over one switch and refuses another.
const SLOW_MS = 5000;

live("node switches shown before the core answers", () => {
  let h;
  let client;
  before(async () => {
    h = await startHarness();
    client = await startClient({
      files: fixtureFiles("http://127.0.0.1:9"),
      faults: {
        routes: [
          { method: "PUT", path: "/proxies/Proxy", delay_ms: SLOW_MS },
          { method: "PUT", path: "/proxies/Many", status: 500, body: '{"message":"switch refused"}', times: 1 },
        ],
      },
    });
  });
  after(async () => {
    await client?.stop();
    await h?.close();
  });

  const group = (page, name) => page.locator(`[data-testid="group-header"][data-group="${name}"]`);
  const selected = (page) => page.locator('[data-testid="proxy-node"][data-selected="true"]').getAttribute("data-name");
  const open = async () => {
    const page = await h.page(null, { locale: "en-US" });
    await page.goto(client.enter("/proxies"));
    await setWindow(page, client, { visible: true });
    return page;
  };

  it("a group header with its test-URL field open stays within its own row", async () => {
    const page = await open();
    await group(page, "Auto").click();
    await group(page, "Auto").locator('[data-testid="tool-url"]').click();
    await page.locator('[data-testid="group-test-url"]').waitFor();
    const fits = await group(page, "Auto").evaluate((el) => {
      const box = el.getBoundingClientRect();
      const row = el.parentElement.getBoundingClientRect();
      return box.top >= row.top && box.bottom <= row.bottom && el.scrollHeight <= el.clientHeight + 1;
    });
    assert.ok(fits, "the header and its field lie inside the header's row");
    await page.context().close();
  });

  it("the chosen node is selected at once and stays once the core confirms it", async () => {
    const page = await open();
    await group(page, "Proxy").click();
    await page.locator('[data-testid="proxy-node"][data-selected="true"]').waitFor();
    const asked = Date.now();
    await page.locator('[data-testid="proxy-node"][data-name="hk-2"]').click();
    await page.locator('[data-testid="proxy-node"][data-name="hk-2"][data-selected="true"]').waitFor({ timeout: SLOW_MS - 1000 });
    assert.ok(Date.now() - asked < SLOW_MS, "shown before the core answered");
    await page.waitForTimeout(SLOW_MS + 1000);
    assert.equal(await selected(page), "hk-2");
    await page.context().close();
  });

  it("a switch the core refuses brings the node before it back, with the core's message", async () => {
    const page = await open();
    await group(page, "Many").click();
    const before = await page.locator('[data-testid="proxy-node"][data-selected="true"]').getAttribute("data-name");
    const target = before === "n05" ? "n06" : "n05";
    await page.locator(`[data-testid="proxy-node"][data-name="${target}"]`).click();
    await page.locator(`[data-testid="proxy-node"][data-name="${target}"][data-selected="true"]`).waitFor({ timeout: 3000 }).catch(() => undefined);
    await page.locator('[data-testid="notice-stack"]').getByText(/switch refused/).waitFor({ timeout: 15000 });
    await page.locator(`[data-testid="proxy-node"][data-name="${before}"][data-selected="true"]`).waitFor({ timeout: 10000 });
    await page.context().close();
  });
});
