import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { recording, startHarness } from "./harness.mjs";
import { programPath, setWindow, startClient, waitFor } from "./live-client.mjs";

const PROFILE = (name) => `proxies:
  - {name: "${name}-a", type: ss, server: 127.0.0.1, port: 9, cipher: aes-128-gcm, password: pw}
proxy-groups:
  - {name: Main, type: select, proxies: ["${name}-a", DIRECT]}
rules:
  - DOMAIN-SUFFIX,example.com,Main
  - MATCH,DIRECT
`;

// A subscription origin on loopback: /ok/<name> answers a profile, /flaky/<name> fails its first request.
function subscriptionServer() {
  const seen = new Map();
  const server = createServer((req, res) => {
    const [, kind, name] = req.url.split("/");
    const count = (seen.get(req.url) ?? 0) + 1;
    seen.set(req.url, count);
    if (kind === "flaky" && count === 1) {
      res.writeHead(502).end("upstream down");
      return;
    }
    res.writeHead(200, { "content-type": "text/yaml", "content-disposition": `attachment; filename="${name}.yaml"` }).end(PROFILE(name));
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve({ url: (p) => `http://127.0.0.1:${server.address().port}${p}`, close: () => server.close() })),
  );
}

// Records every command the page sends on the carrier's socket, and when its
// answer went back, passing both on unchanged.
async function recordCalls(page) {
  page.sentCalls = [];
  await page.routeWebSocket(/\/__quenor\/ws/, (ws) => {
    const server = ws.connectToServer();
    const byId = new Map();
    ws.onMessage((message) => {
      try {
        const parsed = JSON.parse(message);
        if (parsed.cmd) {
          const call = { cmd: parsed.cmd, args: parsed.args, sentAt: Date.now() };
          page.sentCalls.push(call);
          byId.set(parsed.id, call);
        }
      } catch {
        // not a command
      }
      server.send(message);
    });
    server.onMessage((message) => {
      try {
        const call = byId.get(JSON.parse(message).id);
        if (call) call.answeredAt = Date.now();
      } catch {
        // not an answer
      }
      ws.send(message);
    });
  });
}

const sent = (page, cmd) => page.sentCalls.filter((x) => x.cmd === cmd);
const notice = (page, text) => page.locator('[data-testid="notice-stack"]').getByText(text, { exact: true });

describe("profiles page, recorded", () => {
  let h;
  before(async () => (h = await startHarness()));
  after(async () => h?.close());

  it("update-all runs at most eight updates at once and every profile is updated", async () => {
    const items = Array.from({ length: 20 }, (_, i) => ({ uid: `r${i}`, type: "remote", name: `Remote ${i}`, file: `r${i}.yaml`, url: `https://sub.example/${i}`, updated: 0 }));
    const page = await h.page(recording({ profiles: { current: "r0", items }, updateDelayMs: 150 }), { locale: "en-US" });
    await page.goto(`${h.url}/profile`);
    await page.locator('[data-testid="profile-card"]').first().waitFor();
    await page.locator('[data-testid="update-all"]').click();
    await page.waitForFunction(() => window.__recorded.updates.done === 20, null, { timeout: 10000 });
    const updates = await page.evaluate(() => window.__recorded.updates);
    assert.equal(updates.peak, 8);
    await page.context().close();
  });
});

const live = programPath ? describe : describe.skip;

live("profiles page on the live client", () => {
  let h;
  let client;
  let subs;
  let files;
  before(async () => {
    h = await startHarness();
    subs = await subscriptionServer();
    files = mkdtempSync(join(tmpdir(), "quenor-drop-"));
    // Each reload of the core takes a while, so a switch is still running when the next clicks come.
    client = await startClient({ faults: { routes: [{ method: "PUT", path: "/configs*", delay_ms: 1200 }] } });
  });
  after(async () => {
    await client?.stop();
    await h?.close();
    subs?.close();
    if (files) rmSync(files, { recursive: true, force: true });
  });

  const open = async () => {
    const page = await h.page(null, { locale: "en-US" });
    await recordCalls(page);
    await page.goto(client.enter("/profile"));
    await page.locator('[data-testid="profiles-page"]').waitFor();
    await setWindow(page, client, { visible: true });
    return page;
  };
  const importUrl = async (page, url) => {
    await page.locator('[data-testid="import-url"]').fill(url);
    await page.locator('[data-testid="import-button"]').click();
  };
  const cards = (page) => page.locator('[data-testid="profile-card"]');

  it("refuses an ftp address and sends nothing", async () => {
    const page = await open();
    await importUrl(page, "ftp://example.com/sub");
    await notice(page, "Invalid profile URL. Please enter a URL starting with http:// or https://").waitFor();
    assert.deepEqual(await sent(page, "import_profile"), []);
    await page.context().close();
  });

  it("imports directly, and retries through the core's proxy when the first try fails", async () => {
    const page = await open();
    await importUrl(page, subs.url("/ok/alpha"));
    await notice(page, "Profile Imported Successfully").waitFor();
    await importUrl(page, subs.url("/flaky/beta"));
    await notice(page, "Import failed, retrying with Clash proxy...").waitFor();
    await notice(page, "Profile Imported with Clash proxy").waitFor({ timeout: 15000 });
    const options = (await sent(page, "import_profile")).map((c) => c.args.option);
    assert.deepEqual(options, [{ with_proxy: true }, { with_proxy: true }, { with_proxy: false, self_proxy: true }]);
    await cards(page).nth(1).waitFor();
    assert.equal(await page.locator('[data-testid="import-url"]').inputValue(), "");
    await page.context().close();
  });

  it("a dropped .txt and .yml make one profile and one refusal", async () => {
    const page = await open();
    await cards(page).nth(1).waitFor();
    const before = await cards(page).count();
    writeFileSync(join(files, "notes.txt"), "not a profile");
    writeFileSync(join(files, "dropped.yml"), PROFILE("dropped"));
    // Dropped on the window, so the page may read them; a page's own drop event hands nothing over.
    const dropped = await page.request.post(`${client.origin}/__quenor/drop`, { data: { paths: [join(files, "notes.txt"), join(files, "dropped.yml")] } });
    assert.ok(dropped.ok(), `the drop was refused: ${dropped.status()}`);
    await notice(page, "Only YAML Files Supported").waitFor();
    await page.waitForFunction((n) => document.querySelectorAll('[data-testid="profile-card"]').length === n, before + 1);
    assert.equal(await notice(page, "Only YAML Files Supported").count(), 1);
    assert.equal(await cards(page).filter({ hasText: "dropped.yml" }).count(), 1);
    await page.context().close();
  });

  it("a page reads a file by path only once it was dropped on the window", async () => {
    const page = await open();
    const read = (path) =>
      page.evaluate((p) => window.__QUENOR_IPC__.invoke("plugin:fs|read_text_file", { path: p }).then((text) => ({ text }), (error) => ({ error: String(error) })), path);
    const key = join(client.home, ".encryption_key");
    assert.deepEqual(await read(key), { error: `forbidden path: ${key}` });
    writeFileSync(join(files, "later.yaml"), "proxies: []\n");
    await page.evaluate((paths) => window.__QUENOR_IPC__.emit("window://drag-drop", { paths }), [key, join(files, "later.yaml")]);
    assert.deepEqual(await read(join(files, "later.yaml")), { error: `forbidden path: ${join(files, "later.yaml")}` });
    await page.request.post(`${client.origin}/__quenor/drop`, { data: { paths: [join(files, "later.yaml")] } });
    assert.deepEqual(await read(join(files, "later.yaml")), { text: "proxies: []\n" });
    assert.deepEqual(await read(key), { error: `forbidden path: ${key}` });
    await page.context().close();
  });

  it("every profile stays listed through switches on a freshly opened page", async () => {
    const page = await open();
    await cards(page).nth(2).waitFor();
    const listed = (await page.evaluate(() => window.__QUENOR_IPC__.invoke("get_profiles"))).items
      .filter((i) => i.type === "local" || i.type === "remote")
      .map((i) => i.uid)
      .sort();
    const shown = async () => (await cards(page).evaluateAll((list) => list.map((c) => c.getAttribute("data-uid")))).sort();
    assert.deepEqual(await shown(), listed);
    const current = await cards(page).evaluateAll((list) => list.find((c) => c.getAttribute("data-selected") === "true")?.getAttribute("data-uid"));
    const others = listed.filter((u) => u !== current);
    for (const uid of [others[0], others[1], current]) {
      await page.locator(`[data-testid="profile-card"][data-uid="${uid}"]`).click();
      await notice(page, "Profile Switched").first().waitFor({ timeout: 15000 });
      await page.locator(`[data-testid="profile-card"][data-uid="${uid}"][data-selected="true"]`).waitFor({ timeout: 5000 });
      assert.deepEqual(await shown(), listed, `after switching to ${uid}`);
      await notice(page, "Profile Switched").first().waitFor({ state: "detached", timeout: 5000 });
    }
    await page.context().close();
  });

  it("clicking A then B while a switch to C runs ends with B current and one notice", async () => {
    const page = await open();
    await cards(page).nth(2).waitFor();
    const uids = await cards(page).evaluateAll((list) => list.map((c) => c.getAttribute("data-uid")));
    const current = await cards(page).evaluateAll((list) => list.find((c) => c.getAttribute("data-selected") === "true")?.getAttribute("data-uid"));
    const [c, a, b] = [...uids.filter((u) => u !== current), current];
    const card = (uid) => page.locator(`[data-testid="profile-card"][data-uid="${uid}"]`);
    // Counts each "Profile Switched" notice as it is added; they close after a second.
    await page.evaluate(() => {
      window.__switched = 0;
      new MutationObserver((changes) => {
        for (const change of changes)
          for (const node of change.addedNodes)
            if (node.textContent?.includes("Profile Switched")) window.__switched += 1;
      }).observe(document.querySelector('[data-testid="notice-stack"]'), { childList: true, subtree: true });
    });
    await card(c).click();
    await page.waitForTimeout(200);
    await card(a).click();
    await card(b).click();
    await notice(page, "Profile Switched").waitFor({ timeout: 15000 });
    await page.waitForTimeout(1500);
    assert.equal(await page.evaluate(() => window.__switched), 1);
    const switches = (await sent(page, "patch_profiles_config")).map((x) => x.args.profiles);
    assert.deepEqual(switches, [{ current: c }, { current: b }]);
    const list = await page.evaluate(() => window.__QUENOR_IPC__.invoke("get_profiles"));
    assert.equal(list.current, b);
    await page.context().close();
  });

  // Clicks two cards in turn, `gaps` milliseconds apart, inside the page so
  // the gaps are the page's own; the profile clicked last.
  const alternate = async (page, [a, b], gaps) => {
    const order = [a, ...gaps.map((_, i) => (i % 2 === 0 ? b : a))];
    await page.evaluate(async ({ order, gaps }) => {
      const card = (uid) => document.querySelector(`[data-testid="profile-card"][data-uid="${uid}"]`);
      card(order[0]).click();
      for (let i = 0; i < gaps.length; i++) {
        await new Promise((r) => setTimeout(r, gaps[i]));
        card(order[i + 1]).click();
      }
    }, { order, gaps });
    return order.at(-1);
  };
  // Notes which cards show a spinner each time the list changes.
  const watchSpinners = (page) =>
    page.evaluate(() => {
      window.__spinners = [];
      const note = () => {
        const uids = [...document.querySelectorAll('[data-testid="switch-spinner"]')].map((s) => s.closest('[data-testid="profile-card"]').getAttribute("data-uid"));
        const last = window.__spinners.at(-1);
        if (!last || last.uids.join() !== uids.join()) window.__spinners.push({ at: Date.now(), uids });
      };
      new MutationObserver(note).observe(document.querySelector('[data-testid="profile-list"]'), { childList: true, subtree: true });
    });

  for (const gaps of [[0], [0, 0, 0], [30, 30], [50, 10, 40, 0, 20]]) {
    it(`cards clicked in turn ${gaps.join("/")} ms apart end on the last one clicked, one spinner at a time`, async () => {
      const page = await open();
      await cards(page).nth(2).waitFor();
      const uids = await cards(page).evaluateAll((list) => list.map((c) => c.getAttribute("data-uid")));
      const current = await cards(page).evaluateAll((list) => list.find((c) => c.getAttribute("data-selected") === "true")?.getAttribute("data-uid"));
      const pair = uids.filter((u) => u !== current).slice(0, 2);
      await watchSpinners(page);
      const last = await alternate(page, pair, gaps);
      const switches = () => sent(page, "patch_profiles_config");
      await waitFor(async () => {
        if (!switches().every((c) => c.answeredAt)) return false;
        if ((await page.evaluate(() => window.__QUENOR_IPC__.invoke("get_profiles"))).current !== last) return false;
        return (await page.locator('[data-testid="switch-spinner"]').count()) === 0;
      }, `${last} to end current`);
      assert.equal(switches().at(-1).args.profiles.current, last);
      await page.locator(`[data-testid="profile-card"][data-uid="${last}"][data-selected="true"]`).waitFor();
      const spinners = await page.evaluate(() => window.__spinners);
      const targets = new Set(switches().map((c) => c.args.profiles.current));
      for (const seen of spinners) {
        assert.ok(seen.uids.length <= 1, JSON.stringify(spinners));
        assert.ok(seen.uids.every((u) => targets.has(u)), JSON.stringify(spinners));
      }
      await page.context().close();
    });
  }

  it("an update interval of 60 warns, 1440 does not", async () => {
    const page = await open();
    await page.getByRole("button", { name: "New" }).click();
    const field = page.locator('[data-testid="update-interval"]');
    await field.fill("60");
    await page.getByText("A short interval reloads the core that often and drops existing connections. 1440 minutes (24 hours) is recommended.").waitFor();
    await field.fill("1440");
    assert.equal(await page.locator('[data-testid="interval-warning"]').count(), 0);
    await page.context().close();
  });

  const openEditor = async (page, label) => {
    await cards(page).first().click({ button: "right" });
    await page.getByRole("menuitem", { name: label, exact: true }).click();
  };

  it("an editor's dialog opens at once and its content loads inside it", async () => {
    const HOLD_MS = 5000;
    const page = await h.page(null, { locale: "en-US" });
    // Answers carrying the profile's text reach the page late.
    let hold = false;
    await page.routeWebSocket(/\/__quenor\/ws/, (ws) => {
      const server = ws.connectToServer();
      ws.onMessage((message) => server.send(message));
      server.onMessage((message) => (hold && String(message).includes("proxy-groups") ? setTimeout(() => ws.send(message), HOLD_MS) : ws.send(message)));
    });
    await page.goto(client.enter("/profile"));
    await page.locator('[data-testid="profiles-page"]').waitFor();
    await setWindow(page, client, { visible: true });
    await cards(page).first().waitFor();
    hold = true;
    await openEditor(page, "Edit Proxy Groups");
    await page.getByRole("dialog").locator('[data-testid="editor-loading"]').waitFor({ timeout: HOLD_MS - 1000 });
    await page.locator('[data-testid="groups-editor"]').waitFor({ timeout: HOLD_MS + 15000 });
    assert.equal(await page.locator('[data-testid="editor-loading"]').count(), 0);
    await page.context().close();
  });

  it("a group named like one of the profile's groups is refused", async () => {
    const page = await open();
    await cards(page).first().waitFor();
    await openEditor(page, "Edit Proxy Groups");
    await page.locator('[data-testid="seq-list"]').getByText(/\(select\)/).first().waitFor();
    await page.locator('[data-testid="group-name"]').fill("Main");
    await page.getByRole("button", { name: "Prepend Group" }).click();
    await notice(page, "Group Name Already Exists").waitFor();
    await page.locator('[data-testid="group-name"]').fill("Streaming");
    await page.getByRole("button", { name: "Append Group" }).click();
    await page.locator('[data-testid="seq-list"]').getByText("Streaming (select)").waitFor();
    await page.context().close();
  });

  it("a save the client does not take as valid reloads the file and closes; the file keeps its text", async () => {
    const page = await open();
    await cards(page).first().waitFor();
    const uid = await cards(page).first().getAttribute("data-uid");
    const kept = await page.evaluate((index) => window.__QUENOR_IPC__.invoke("read_profile_file", { index }), uid);
    await openEditor(page, "Edit File");
    const lines = page.locator('[data-testid="code-editor"] .view-lines');
    await lines.getByText("DOMAIN-SUFFIX,example.com,Main").waitFor({ timeout: 20000 });
    await lines.click();
    await page.keyboard.press("Control+A");
    await page.keyboard.type("proxies: not a list");
    const reads = () => sent(page, "read_profile_file").filter((c) => c.args.index === uid).length;
    const before = reads();
    await page.getByRole("dialog").getByRole("button", { name: "Save" }).click();
    await page.getByRole("dialog").waitFor({ state: "detached", timeout: 15000 });
    const saves = sent(page, "save_profile_file");
    assert.deepEqual(saves.map((c) => c.args), [{ index: uid, fileData: "proxies: not a list" }]);
    assert.equal(reads(), before + 1, "the file was read again");
    assert.equal(await page.evaluate((index) => window.__QUENOR_IPC__.invoke("read_profile_file", { index }), uid), kept);
    await openEditor(page, "Edit File");
    await lines.getByText("DOMAIN-SUFFIX,example.com,Main").waitFor({ timeout: 20000 });
    await page.context().close();
  });

  it("a long pasted list is held as a window: select-all copies and replaces the whole text, and every link is appended", async () => {
    const page = await open();
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: client.origin });
    await cards(page).first().waitFor();
    await openEditor(page, "Edit Proxies");
    const field = page.locator('[data-testid="proxy-links"]');
    const text = Array.from({ length: 1000 }, (_, i) => `trojan://secret${i}@t${i}.example.com:443?sni=t${i}.example.com&type=ws&path=%2Fws#Long%20${i}`).join("\n");
    const paste = async (clip) => {
      await page.evaluate((t) => navigator.clipboard.writeText(t), clip);
      await field.focus();
      await page.keyboard.press("Control+V");
    };
    const chip = (label) => page.locator(".MuiChip-label").getByText(label, { exact: true });

    await paste(text);
    // The field shows the paste's end, a part of it only.
    await page.waitForFunction((t) => {
      const shown = document.querySelector('[data-testid="proxy-links"]').value;
      return shown.length > 0 && shown.length < t.length && t.endsWith(shown);
    }, text);
    // Scrolled to its top, the field reaches the text's start through windows of it.
    for (let i = 0; i < 40 && !text.startsWith(await field.inputValue()); i++) {
      await field.evaluate((f) => (f.scrollTop = 0));
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      assert.ok(text.includes(await field.inputValue()), "the field holds a part of the text");
    }
    assert.ok(text.startsWith(await field.inputValue()), "the field reached the text's start");

    await page.keyboard.press("Control+A");
    await page.keyboard.press("Control+C");
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), text);
    await page.keyboard.press("Delete");
    assert.equal(await field.inputValue(), "");
    await page.keyboard.type("trojan://z@z.example.com:443#Only");
    await page.getByRole("button", { name: "Append Proxy" }).click();
    await chip("Appended 1").waitFor();

    await field.focus();
    await page.keyboard.press("Control+A");
    await paste(text);
    await page.getByRole("button", { name: "Append Proxy" }).click();
    await chip("Appended 1001").waitFor({ timeout: 20000 });
    await page.context().close();
  });

  it("the same link twice adds one proxy, and the saved item holds it once", async () => {
    const page = await open();
    await cards(page).first().waitFor();
    const uid = await cards(page).first().getAttribute("data-uid");
    await openEditor(page, "Edit Proxies");
    const link = "trojan://secret@t.example.com:443?sni=t.example.com#Same%20Node";
    await page.locator('[data-testid="proxy-links"]').fill(`${link}\n${link}\nnot-a-link`);
    await page.getByRole("button", { name: "Append Proxy" }).click();
    await page.locator('[data-testid="seq-list"]').getByText("Same Node (trojan)").waitFor();
    assert.equal(await page.locator('[data-testid="seq-list"]').getByText("Same Node (trojan)").count(), 1);
    await page.getByRole("button", { name: "Save" }).click();
    await notice(page, "Saved successfully").waitFor({ timeout: 15000 });
    const list = await page.evaluate(() => window.__QUENOR_IPC__.invoke("get_profiles"));
    const item = list.items.find((i) => i.uid === uid).option.proxies;
    const text = await page.evaluate((index) => window.__QUENOR_IPC__.invoke("read_profile_file", { index }), item);
    assert.equal(text.match(/Same Node/g)?.length, 1, text);
    await page.context().close();
  });
});
