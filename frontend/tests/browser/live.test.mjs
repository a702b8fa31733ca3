import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { startHarness } from "./harness.mjs";
import { programPath, setWindow, startClient } from "./live-client.mjs";

// Runs where the client was built with its browser-test carrier (QUENOR_PROGRAM set by CTest).
const live = programPath ? describe : describe.skip;

live("shell on the live client", () => {
  let h;
  let client;
  before(async () => {
    h = await startHarness();
    // The IP card stays off: without the services' stand-in its lookups would leave for the public services.
    client = await startClient({ settings: "home_cards: {ip: false}\n" });
  });
  after(async () => {
    await client?.stop();
    await h?.close();
  });

  const streamOpens = (path) => client.coreRequests().filter((r) => r.path === path).length;

  it("opens through the carrier, reads the run state and streams traffic from the stand-in core", async () => {
    const page = await h.page(null, { locale: "en-US" });
    await page.goto(client.enter("/"));
    await page.locator('[data-testid="navigation"]').waitFor();
    assert.equal(await page.title(), "Quenor");
    assert.equal(new URL(page.url()).pathname, "/");
    const labels = await page.locator('[data-testid="navigation"] [data-path]').allInnerTexts();
    assert.equal(labels.length, 8);
    await page.waitForFunction(() => document.getElementById("initial-loading-overlay") === null);
    // The carrier's window starts hidden: the streams open once it is shown,
    // one traffic and one memory socket for the navigation box.
    const before = streamOpens("/traffic");
    await setWindow(page, client, { visible: true });
    await new Promise((r) => setTimeout(r, 1500));
    assert.equal(streamOpens("/traffic"), before + 1);
    assert.equal(streamOpens("/memory"), before + 1);
    assert.deepEqual(page.consoleLines.filter((l) => l.startsWith("pageerror")), []);

    // A hidden window closes the streams; showing it opens them again.
    await setWindow(page, client, { visible: false });
    await page.waitForTimeout(800);
    await setWindow(page, client, { visible: true });
    await new Promise((r) => setTimeout(r, 1500));
    assert.equal(streamOpens("/traffic"), before + 2, JSON.stringify(client.coreRequests().map((r) => r.path)));
    await page.context().close();
  });

  it("F5 keeps the page and a reload at /settings keeps the route", async () => {
    const page = await h.page(null, { locale: "en-US" });
    await page.goto(client.enter("/settings"));
    await page.locator('[data-testid="content"] h1').waitFor();
    assert.equal(await page.locator('[data-testid="content"] h1').innerText(), "Settings");
    await page.evaluate(() => (window.__stillHere = true));
    await page.keyboard.press("F5");
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => window.__stillHere), true);
    await page.reload();
    await page.locator('[data-testid="content"] h1').waitFor();
    assert.equal(new URL(page.url()).pathname, "/settings");
    await page.context().close();
  });
});

live("streams on a live client whose core fails once", () => {
  let h;
  let client;
  before(async () => {
    h = await startHarness();
    client = await startClient({
      faults: { routes: [{ method: "GET", path: "/traffic", status: 500, body: '{"message":"busy"}', times: 2 }] },
      settings: "home_cards: {ip: false}\n",
    });
  });
  after(async () => {
    await client?.stop();
    await h?.close();
  });

  it("a broken traffic socket is opened again about a second later", async () => {
    const page = await h.page(null, { locale: "en-US" });
    await page.goto(client.enter("/"));
    await page.locator('[data-testid="navigation"]').waitFor();
    // The load's open and the one when the window shows are both refused.
    const opens = () => client.coreRequests().filter((r) => r.path === "/traffic").length;
    const seen = async (count) => {
      const deadline = Date.now() + 8000;
      while (opens() < count && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      return Date.now();
    };
    await setWindow(page, client, { visible: true });
    const refused = await seen(2);
    const reopened = await seen(3);
    assert.equal(opens(), 3);
    assert.ok(reopened - refused >= 800 && reopened - refused <= 2500, `reopened after ${reopened - refused} ms`);
    await page.context().close();
  });
});
