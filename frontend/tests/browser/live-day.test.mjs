// A day's use on a large subscription, step by step through the window's
// pages, against the live client, the stand-in core and the stand-in
// service. After every step each profile is listed and the core answers or
// the home page says why not. Each step's time is printed; only outcomes are
// asserted.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { startHarness } from "./harness.mjs";
import { alive, coreAnswers, installService, programPath, servicePid, setWindow, startClient, waitFor } from "./live-client.mjs";

const live = programPath ? describe : describe.skip;
const invoke = (page, cmd, args) => page.evaluate(([c, a]) => window.__QUENOR_IPC__.invoke(c, a), [cmd, args]);
// The running configuration's values of `keys`, picked in the page: the whole
// configuration of this subscription takes a second to come across to the test.
const running = (page, keys) =>
  page.evaluate(async (names) => {
    const config = await window.__QUENOR_IPC__.invoke("get_runtime_config");
    return Object.fromEntries(names.map((name) => [name, config?.[name]]));
  }, keys);
const PROXIES = 3000;
const RULES = 50000;

// A subscription of PROXIES nodes in a selector, a url-test and region groups
// by filter, and RULES rules ending in MATCH; `tag` tells the two apart.
function subscription(tag) {
  const name = (i) => `${tag}-${["hk", "jp", "sg", "us"][i % 4]}-${String(i + 1).padStart(4, "0")}`;
  const names = Array.from({ length: PROXIES }, (_, i) => name(i));
  const lines = [
    "dns:",
    "  enable: false",
    "  nameserver: [127.0.0.1]",
    "proxies:",
    ...names.map((n, i) => `  - {name: ${n}, type: ss, server: 127.0.0.1, port: ${10000 + (i % 1000)}, cipher: aes-128-gcm, password: x}`),
    "proxy-groups:",
    `  - {name: Proxy, type: select, proxies: [${names.join(", ")}, DIRECT]}`,
    `  - {name: Auto, type: url-test, proxies: [${names.slice(0, 50).join(", ")}], url: "http://127.0.0.1:9/ok", interval: 3600}`,
    ...["hk", "jp", "sg", "us"].map((r) => `  - {name: ${r.toUpperCase()}, type: select, include-all: true, filter: "-${r}-"}`),
    "rules:",
    ...Array.from({ length: RULES }, (_, i) => `  - DOMAIN-SUFFIX,site${i}.${tag}.example,${i % 2 ? "Proxy" : "DIRECT"}`),
    "  - MATCH,Proxy",
    "",
  ];
  return lines.join("\n");
}

function serveSubscriptions() {
  const bodies = { "/day-a": subscription("a"), "/day-b": subscription("b") };
  const server = createServer((request, response) => {
    const body = bodies[request.url];
    if (!body) return void response.writeHead(404).end();
    response.writeHead(200, { "content-type": "text/yaml", "content-disposition": `attachment; filename="${request.url.slice(1)}.yaml"` });
    response.end(body);
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve({ url: (path) => `http://127.0.0.1:${server.address().port}${path}`, close: () => server.close() })),
  );
}

live("a day's use on a large subscription", () => {
  let h;
  let client;
  let origin;
  let page;
  const times = [];
  before(async () => {
    origin = await serveSubscriptions();
    h = await startHarness();
    client = await startClient({ settings: "home_cards: {ip: false, network: true}\n" });
  });
  after(async () => {
    console.log(`step times (ms):\n${times.map(([step, ms]) => `  ${step.padEnd(44)} ${ms}`).join("\n")}`);
    await client?.stop();
    await h?.close();
    origin?.close();
  });

  // Entered at the start page, then to `path` as the router goes there, so
  // that a dialog the page shows over it does not stand in the way.
  const enter = async (target, path) => {
    await target.goto(client.enter(path));
    await target.locator('[data-testid="navigation"]').waitFor({ timeout: 30000 });
    await target.evaluate((to) => {
      window.history.pushState({}, "", to);
      window.dispatchEvent(new PopStateEvent("popstate"));
    }, path);
  };
  const open = async (path) => {
    await page?.context().close();
    page = await h.page(null, { locale: "en-US" });
    await enter(page, path);
    await setWindow(page, client, { visible: true });
    return page;
  };

  // Each profile is listed on the profiles page, and the core answers or the
  // home page shows that none runs.
  const expected = [];
  const checkpoint = async (step) => {
    const check = await h.page(null, { locale: "en-US" });
    try {
      await enter(check, "/profile");
      const cards = check.locator('[data-testid="profile-card"]');
      await waitFor(async () => (await cards.count()) === expected.length, `${expected.length} profile cards after ${step}`, 30000);
      const listed = await cards.evaluateAll((nodes) => nodes.map((n) => n.dataset.uid));
      assert.deepEqual([...listed].sort(), [...expected].sort(), `the profiles listed after ${step}`);
      const outcome = await waitFor(
        async () => {
          if (await coreAnswers(check)) return "core";
          await enter(check, "/");
          return (await check.locator('[data-testid="core-stopped"]').count()) > 0 ? "alert" : null;
        },
        `the core to answer or the home page to say why not after ${step}`,
        60000,
      );
      return outcome;
    } finally {
      await check.context().close();
    }
  };
  const timed = async (step, action) => {
    const started = performance.now();
    try {
      await action();
    } catch (error) {
      const dir = process.env.QUENOR_SCREENSHOTS;
      if (dir && page) await page.screenshot({ path: join(dir, "day-failed.png") }).catch(() => undefined);
      // A dialog over the page takes the page's controls out of reach.
      const dialogs = page ? await page.getByRole("dialog").allInnerTexts().catch(() => []) : [];
      const shown = dialogs.length > 0 ? `the dialogs shown: ${dialogs.join(" | ")}\n` : "";
      // Without one, what the page showed: its address and its first lines.
      const text = page ? await page.locator("body").innerText({ timeout: 5000 }).catch((e) => `(unreadable: ${e.message})`) : "";
      const showing = page ? `the page at ${page.url()} showed: ${JSON.stringify(text.slice(0, 600))}\n` : "";
      throw new Error(`${step}: ${error.message}\n${shown}${showing}${client.appLog().split("\n").slice(-25).join("\n")}`);
    }
    times.push([step, Math.round(performance.now() - started)]);
    return checkpoint(step);
  };

  const uids = () => invoke(page, "get_profiles").then((p) => (p.items ?? []).filter((i) => i.type === "remote").map((i) => i.uid));

  it("imports, switches, changes settings and runs TUN on the service", async () => {
    await open("/profile");
    for (const path of ["/day-a", "/day-b"]) {
      await timed(`import ${path.slice(1)}`, async () => {
        const before = (await uids()).length;
        await page.locator('[data-testid="import-url"]').fill(origin.url(path));
        await page.click('[data-testid="import-button"]');
        await waitFor(async () => (await uids()).length === before + 1, `the import of ${path}`, 120000);
        expected.splice(0, expected.length, ...(await invoke(page, "get_profiles")).items.filter((i) => ["remote", "local"].includes(i.type)).map((i) => i.uid));
      });
    }
    const [a, b] = await uids();
    for (let i = 0; i < 5; i++) {
      const target = i % 2 === 0 ? (await invoke(page, "get_profiles")).current === a ? b : a : (await invoke(page, "get_profiles")).current === a ? b : a;
      await timed(`switch profile ${i + 1}`, async () => {
        await page.locator(`[data-testid="profile-card"][data-uid="${target}"]`).click();
        await waitFor(async () => (await invoke(page, "get_profiles")).current === target && (await coreAnswers(page)), "the switch", 120000);
        await page.locator(`[data-testid="profile-card"][data-uid="${target}"][data-selected="true"]`).waitFor({ timeout: 30000 });
      });
    }

    await open("/proxies");
    const group = page.locator('[data-testid="group-header"][data-group="Proxy"]');
    await group.waitFor({ timeout: 60000 });
    await group.click();
    await page.locator('[data-testid="proxy-node"]').first().waitFor({ timeout: 60000 });
    const nodes = await page.locator('[data-testid="proxy-node"]').evaluateAll((n) => n.slice(0, 12).map((x) => x.dataset.name));
    const puts = () => client.coreRequests().filter((r) => r.method === "PUT" && r.path === "/proxies/Proxy").length;
    const putsBefore = puts();
    for (let i = 0; i < 10; i++) {
      const target = nodes[(i % 2) + 1 + (i % 5)];
      await timed(`switch node ${i + 1}`, async () => {
        await page.locator(`[data-testid="proxy-node"][data-name="${target}"]`).click();
        await page.locator(`[data-testid="proxy-node"][data-name="${target}"][data-selected="true"]`).waitFor({ timeout: 30000 });
        await waitFor(() => puts() >= putsBefore + i + 1, "the core to get the switch", 30000);
      });
    }

    await open("/settings");
    await page.locator('[data-testid="section-clash"]').waitFor({ timeout: 30000 });
    const toggles = ["setting-ipv6", "setting-unified-delay", "setting-allow-lan", "setting-ipv6", "setting-allow-lan"];
    const keys = { "setting-ipv6": "ipv6", "setting-unified-delay": "unified-delay", "setting-allow-lan": "allow-lan" };
    const wanted = {};
    // The changes reach the core as reloads or patches of its configuration:
    // the first alone, those made while it is sent together after it.
    const reloads = () => client.coreRequests().filter((r) => (r.method === "PUT" || r.method === "PATCH") && r.path === "/configs").length;
    const reloadsBefore = reloads();
    await timed("five core settings in a row", async () => {
      for (const id of toggles) {
        const on = await page.locator(`[data-testid="${id}"] input`).isChecked();
        wanted[keys[id]] = !on;
        await page.click(`[data-testid="${id}"] input`);
      }
      // Each change is held until the one before answers: once the core has
      // the last write the last choices are in effect. A wait that ends says
      // how far it got: the reloads, the running values and the notices.
      let seen = {};
      await waitFor(async () => {
        seen = { reloads: reloads() - reloadsBefore };
        if (seen.reloads < 2) return false;
        seen.running = await running(page, Object.keys(wanted));
        return Object.entries(wanted).every(([k, v]) => seen.running[k] === v);
      }, "the five settings to apply", 180000).catch(async (error) => {
        const notices = await page.locator('[data-testid="notice-stack"]').innerText().catch(() => "");
        throw new Error(`${error.message}: wanted ${JSON.stringify(wanted)}, seen ${JSON.stringify(seen)}, notices ${JSON.stringify(notices)}`);
      });
    });
    await page.waitForTimeout(3000);
    const runtime = await running(page, Object.values(keys));
    for (const [id, key] of Object.entries(keys)) {
      assert.equal(await page.locator(`[data-testid="${id}"] input`).isChecked(), wanted[key], id);
      assert.equal(runtime[key], wanted[key], key);
    }

    await open("/");
    await page.locator('[data-testid="home-cards"]').waitFor();
    await timed("install the service", async () => {
      await installService(page, client);
    });
    await timed("turn TUN on", async () => {
      // The switch asks for the service until the run state says TUN can run,
      // and it goes by the page's copy, which follows the client's a moment
      // later: its status line tells when the switch writes.
      await waitFor(async () => (await invoke(page, "get_runtime_state")).tunCapable, "TUN to be possible", 60000);
      await page.getByRole("tab", { name: "TUN Mode" }).click();
      await page.locator('[data-testid="tun-status"]').getByText("TUN Mode Disabled", { exact: true }).waitFor({ timeout: 60000 });
      await page.click('[data-testid="tun-switch"]');
      await waitFor(
        async () => (await invoke(page, "get_kestrin_config")).enable_tun_mode === true && (await running(page, ["tun"])).tun?.enable === true,
        "TUN in the settings and the running configuration",
        120000,
      );
    });
    // Still on a moment later: nothing turned it off again.
    await page.waitForTimeout(2000);
    assert.equal((await invoke(page, "get_kestrin_config")).enable_tun_mode, true, client.appLog().split("\n").slice(-15).join("\n"));
  });

  it("survives the service's loss and a restart, and restores a backup", async () => {
    const [a, b] = await uids();
    const pid = servicePid(client);
    assert.ok(pid > 0 && alive(pid), "the service runs");
    await page.context().close();
    page = undefined;
    await timed("kill the service process", async () => {
      process.kill(pid, "SIGKILL");
      await waitFor(() => !alive(pid), "the service process to end");
    });
    await timed("restart the client", () => client.restart());
    await open("/");
    let tun;
    await timed("recover", async () => {
      await waitFor(async () => {
        if (await coreAnswers(page)) return true;
        const sidecar = page.getByRole("dialog").getByRole("button", { name: "Continue with Sidecar" });
        if (await sidecar.count()) await sidecar.click().catch(() => undefined);
        const restart = page.locator('[data-testid="core-stopped"]').getByRole("button", { name: "Restart Core" });
        if (await restart.count()) await restart.click().catch(() => undefined);
        return false;
      }, "the core to answer again", 120000);
      // An elevated client (every one under Wine) runs TUN on the sidecar
      // itself and keeps it. Any other turns TUN off as it cannot run without
      // the service, once the start's own update is over; until that is
      // saved, a backup would keep TUN on and its restore wait for the
      // service again.
      tun = (await invoke(page, "get_runtime_state")).isAdmin === true;
      await waitFor(
        async () =>
          (await invoke(page, "get_kestrin_config")).enable_tun_mode === tun &&
          new RegExp(`^enable_tun_mode: ${tun}$`, "m").test(readFileSync(join(client.home, "kestrin.yaml"), "utf8")),
        tun ? "TUN to stay on and saved" : "TUN to be turned off and saved",
        60000,
      );
    });
    assert.equal((await invoke(page, "get_runtime_state")).mode, "Sidecar");

    let backup;
    await timed("back up", async () => {
      const before = (await invoke(page, "list_local_backup")).length;
      await invoke(page, "create_local_backup");
      const list = await invoke(page, "list_local_backup");
      assert.equal(list.length, before + 1);
      backup = list.map((f) => f.filename).sort().at(-1);
    });
    // A change after the backup that the restore takes back.
    const current = (await invoke(page, "get_profiles")).current;
    await invoke(page, "patch_profiles_config", { profiles: { current: current === a ? b : a } });
    await waitFor(async () => (await invoke(page, "get_profiles")).current !== current, "the switch after the backup", 120000);
    await timed("restore", async () => {
      await invoke(page, "restore_local_backup", { filename: backup });
      await waitFor(async () => {
        try {
          return (await invoke(page, "get_profiles")).current === current && (await coreAnswers(page));
        } catch {
          return false;
        }
      }, "the restored profile to run", 120000);
    });
    assert.equal((await invoke(page, "get_profiles")).current, current);
    assert.equal((await invoke(page, "get_kestrin_config")).enable_tun_mode, tun, "the restored settings keep TUN as backed up");
    await page.context().close();
    page = undefined;
  });
});
