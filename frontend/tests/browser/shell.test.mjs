import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { calls, fire, navOrder, recording, RUNNING, startHarness } from "./harness.mjs";

let h;
before(async () => (h = await startHarness()));
after(async () => h?.close());

async function open(rec, path = "/", options) {
  const page = await h.page(rec, options);
  await page.goto(h.url + path);
  await page.locator('[data-testid="navigation"]').waitFor();
  return page;
}

describe("shell", () => {
  it("ships the colour emoji font its font lists name, loaded before the page draws, and flags draw from it", async () => {
    const page = await h.page(recording());
    // Emoji drawn while the font still loads keep empty boxes after it arrives.
    await page.addInitScript(() => {
      new MutationObserver((records, observer) => {
        const root = document.getElementById("root");
        if (!root || !records.some((r) => r.target === root && r.addedNodes.length > 0)) return;
        window.__emojiFontAtFirstDraw = [...document.fonts].filter((f) => f.family.includes("twemoji mozilla")).map((f) => f.status);
        observer.disconnect();
      }).observe(document, { subtree: true, childList: true });
    });
    await page.goto(h.url + "/");
    await page.locator('[data-testid="navigation"]').waitFor();
    assert.deepEqual(await page.evaluate(() => window.__emojiFontAtFirstDraw), ["loaded"]);
    const faces = await page.evaluate(async () => (await document.fonts.load('16px "twemoji mozilla"', "\u{1F1ED}\u{1F1F0}")).length);
    assert.equal(faces, 1);
    assert.equal(await page.evaluate(() => document.fonts.check('16px "twemoji mozilla"', "\u{1F1ED}\u{1F1F0}")), true);
    assert.match(await page.evaluate(() => getComputedStyle(document.body).fontFamily), /"twemoji mozilla"$/);
    await page.context().close();
  });

  it("shows the title, the eight routes and removes the overlay; routes survive a reload", async () => {
    const page = await h.page(recording());
    await page.addInitScript(() => {
      window.__violations = [];
      document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`));
      window.__overlay = [];
      new MutationObserver((records) => {
        for (const r of records) {
          if (r.type === "attributes" && r.target.id === "initial-loading-overlay") window.__overlay.push(["hidden", r.target.getAttribute("data-hidden"), performance.now()]);
          for (const node of r.removedNodes) if (node.id === "initial-loading-overlay") window.__overlay.push(["removed", null, performance.now()]);
        }
      }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-hidden"] });
    });
    await page.goto(h.url + "/");
    assert.equal(await page.title(), "Quenor");
    await page.locator("#initial-loading-overlay").waitFor({ state: "detached" });
    const overlay = await page.evaluate(() => window.__overlay);
    assert.deepEqual(overlay.map(([what, value]) => [what, value]), [["hidden", "true"], ["removed", null]]);
    assert.ok(overlay[1][2] - overlay[0][2] >= 150, "removed about 200 ms after it was hidden");
    const labels = await page.locator('[data-testid="navigation"] [data-path]').allInnerTexts();
    assert.deepEqual(labels, ["Home", "Proxies", "Profiles", "Connections", "Rules", "Logs", "Test", "Settings"]);
    for (const [heading, path] of [["Proxies", "/proxies"], ["Profiles", "/profile"], ["Unlock Test", "/unlock"], ["Settings", "/settings"]]) {
      await page.locator(`[data-path="${path}"]`).click();
      await page.waitForURL(h.url + path);
      await page.locator('[data-testid="content"] h1').filter({ hasText: new RegExp(`^${heading}$`) }).waitFor();
      assert.equal(await page.locator(`[data-path="${path}"]`).getAttribute("aria-current"), "page");
    }
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    await page.reload();
    await page.locator('[data-testid="content"] h1').waitFor();
    assert.equal(new URL(page.url()).pathname, "/settings");
    assert.equal(await page.locator('[data-testid="content"] h1').innerText(), "Settings");
    await page.context().close();
  });

  it("an unknown start path shows the home page", async () => {
    const page = await open(recording(), "/no-such-page");
    await page.locator('[data-testid="content"] h1').filter({ hasText: /^Home$/ }).waitFor();
    assert.equal(new URL(page.url()).pathname, "/");
    await page.context().close();
  });

  it("F5 and Ctrl+R do nothing", async () => {
    const page = await open(recording());
    await page.evaluate(() => {
      window.__stillHere = true;
      window.__prevented = [];
      window.addEventListener("keydown", (e) => window.__prevented.push(e.key));
    });
    await page.keyboard.press("F5");
    await page.keyboard.press("Control+r");
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => window.__stillHere), true);
    // The shell's own capture listener stops both keys before any page listener.
    assert.deepEqual(await page.evaluate(() => window.__prevented), ["Control"]);
    await page.context().close();
  });

  it("reconciles a stored menu order with the route table", async () => {
    const page = await open(
      recording({ settings: { language: "en", menu_order: ["/rules", "/nowhere", "/", "/proxies", "/profile", "/connections", "/logs", "/settings"] } }),
    );
    assert.deepEqual(await navOrder(page), ["/rules", "/", "/proxies", "/profile", "/connections", "/logs", "/settings", "/unlock"]);
    await page.context().close();
  });

  it("a failed order save puts the previous order back", async () => {
    const stored = ["/settings", "/", "/proxies", "/profile", "/connections", "/rules", "/logs", "/unlock"];
    const page = await open(recording({ settings: { language: "en", menu_order: stored }, patchFails: true }));
    await page.locator('[data-testid="navigation"]').click({ button: "right" });
    await page.getByRole("menuitem", { name: "Restore default order" }).click();
    await page.waitForFunction(() => window.__recorded.calls.some((c) => c.cmd === "patch_kestrin_config" && c.args.payload.menu_order));
    await page.waitForTimeout(300);
    assert.deepEqual(await navOrder(page), stored);
    assert.ok(page.consoleLines.some((l) => l.startsWith("Failed to reset menu order:")));
    // The home page's first display also writes its default test list.
    const patches = (await calls(page, "patch_kestrin_config")).filter((p) => p.args.payload.menu_order);
    assert.deepEqual(patches[0].args.payload.menu_order, ["/", "/proxies", "/profile", "/connections", "/rules", "/logs", "/unlock", "/settings"]);
    await page.context().close();
  });

  it("the system theme follows a switch of the window theme live", async () => {
    const rec = recording({ settings: { language: "en", theme_mode: "system" } });
    const page = await open(rec, "/", { colorScheme: "light" });
    await page.waitForFunction(() => document.documentElement.dataset.theme === "light");
    await page.emulateMedia({ colorScheme: "dark" });
    await fire(page, "window://theme-changed", "dark");
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
    const bg = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--background-color").trim());
    assert.equal(bg, "#2E303D");
    await page.context().close();
  });

  it("css_injection: @import stays unscoped, plain rules never reach editor text", async () => {
    const withImport = await open(recording({ settings: { language: "en", theme_setting: { css_injection: '@import url("x.css");\nh1 { color: red }' } } }));
    const text = await withImport.locator("#kestrin-theme").textContent();
    assert.ok(text.startsWith('@import url("x.css");'));
    await withImport.context().close();

    const plain = await open(recording({ settings: { language: "en", theme_setting: { css_injection: "span.probe { color: rgb(255, 0, 0) }" } } }));
    assert.ok((await plain.locator("#kestrin-theme").textContent()).startsWith("@scope"));
    const colors = await plain.evaluate(() => {
      const outside = document.createElement("span");
      outside.className = "probe";
      const editor = document.createElement("div");
      editor.className = "monaco-editor";
      editor.innerHTML = '<div class="view-lines"><span class="probe">x</span></div>';
      document.body.append(outside, editor);
      return [getComputedStyle(outside).color, getComputedStyle(editor.querySelector(".probe")).color];
    });
    assert.equal(colors[0], "rgb(255, 0, 0)");
    assert.notEqual(colors[1], "rgb(255, 0, 0)");
    await plain.context().close();
  });
});

describe("languages", () => {
  const homeLabel = async (rec, options) => {
    const page = await open(rec, "/", options);
    const label = await page.locator('[data-path="/"]').innerText();
    const stored = await page.evaluate(() => document.documentElement.lang);
    await page.context().close();
    return [label, stored];
  };

  it("zh_TW, pt-BR and ja pick zhtw, pt and jp; unknown with a French browser picks zh", async () => {
    const cases = [
      ["zh_TW", "首頁"],
      ["pt-BR", "Início"],
      ["ja", "ホーム"],
      ["xx-YY", "首页"],
    ];
    for (const [language, label] of cases) {
      const [shown] = await homeLabel(recording({ settings: { language } }), { locale: "fr-FR" });
      assert.equal(shown, label, language);
    }
  });

  it("a namespace that fails to load falls back to zh and is logged", async () => {
    const page = await h.page(recording({ settings: { language: "de" } }));
    await page.route(/\/assets\/layout-.*\.js$/, async (route) => {
      const response = await route.fetch();
      const body = await response.text();
      if (body.includes("Navigationsleiste")) await route.abort();
      else await route.fulfill({ response });
    });
    await page.goto(h.url + "/");
    await page.locator('[data-testid="navigation"]').waitFor();
    assert.equal(await page.locator('[data-path="/"]').innerText(), "首页");
    assert.ok(page.consoleLines.some((l) => l.startsWith("Failed to load language de, fallback to zh")));
    await page.context().close();
  });
});

describe("events and notices", () => {
  it("markup in a notice shows as text and creates no element", async () => {
    const page = await open(recording());
    await fire(page, "kestrin://notice-message", ["set_config::error", '<img src=x onerror="window.__xss=1">']);
    const notice = page.locator('[data-testid="notice-stack"] .MuiAlert-message');
    await notice.waitFor();
    assert.equal(await notice.innerText(), '<img src=x onerror="window.__xss=1">');
    assert.equal(await page.locator('[data-testid="notice-stack"] img').count(), 0);
    assert.equal(await page.evaluate(() => window.__xss), undefined);
    await page.context().close();
  });

  it("a long notice shows 500 characters and right-click copies all of it", async () => {
    const page = await open(recording());
    const long = "x".repeat(600);
    await fire(page, "kestrin://notice-message", ["update_failed", long]);
    const notice = page.locator('[data-testid="notice-stack"] .MuiAlert-message').first();
    await notice.waitFor();
    assert.equal(await notice.innerText(), "x".repeat(500) + "…");
    await notice.click({ button: "right" });
    await page.getByText("Copy Success").waitFor();
    const copied = await calls(page, "plugin:clipboard-manager|write_text");
    assert.deepEqual(copied.map((c) => c.args.text), [long]);
    await page.context().close();
  });

  it("import_sub_url::ok opens /profile with its text; mixed_port::fallback names both ports", async () => {
    const page = await open(recording());
    await fire(page, "kestrin://notice-message", ["import_sub_url::ok", ""]);
    await page.waitForURL(h.url + "/profile");
    await page.getByText("Import subscription successful").waitFor();
    await fire(page, "kestrin://notice-message", ["mixed_port::fallback", "7897,7898"]);
    await page.getByText("Port 7897 was in use; port 7898 is used for the time being").waitFor();
    await page.context().close();
  });

  it("the start catch-up reads every one-shot notice and shows nothing when none is pending", async () => {
    const page = await open(recording());
    await page.waitForFunction(() => window.__recorded.calls.some((c) => c.cmd === "get_core_startup_error"));
    await page.waitForTimeout(200);
    for (const cmd of ["take_dns_override_notice", "take_discarded_keys_notice", "take_service_fallback_notice", "take_service_repair_notice", "take_service_owner_notice"]) {
      assert.equal((await calls(page, cmd)).length, 1, cmd);
    }
    assert.equal(await page.locator('[data-testid="notice-stack"] .MuiAlert-root').count(), 0);
    await page.context().close();
  });

  it("pending failures: privilege codes open the dialog, others show once per sequence", async () => {
    const failures = [
      { code: "SYSPROXY_PRIVILEGE_REQUIRED", detail: "access denied", operation: "systemProxyEnable", sequence: 1 },
      { code: "SYSPROXY_GUARD_STOPPED", detail: "gave up after 5 tries", operation: "systemProxyGuard", sequence: 2 },
    ];
    const page = await open(recording({ pendingFailures: failures }));
    await page.getByRole("dialog").getByText("System proxy needs the service").waitFor();
    const stack = page.locator('[data-testid="notice-stack"] .MuiAlert-root');
    await stack.first().waitFor();
    assert.equal(await stack.count(), 1);
    assert.equal(await stack.first().getAttribute("data-notice-code"), "SYSPROXY_GUARD_STOPPED");
    assert.match(await stack.first().innerText(), /The guard stopped after repeated failures gave up after 5 tries/);
    await stack.first().locator("button").click();
    await fire(page, "kestrin://pending-failures-changed", null);
    await page.waitForTimeout(300);
    assert.equal(await stack.count(), 0);
    await page.getByRole("button", { name: "Later" }).click();
    await page.getByRole("dialog").waitFor({ state: "detached" });
    await page.context().close();
  });

  it("a run state needing attention opens the service dialog", async () => {
    const page = await open(recording({ runState: { ...RUNNING, mode: "NotRunning", service: "notInstalled", sidecarAllowed: false, serviceNeedsAttention: true } }));
    const dialog = page.getByRole("dialog");
    await dialog.getByText("Service update required").waitFor();
    await dialog.getByText("The service is not available. Install or repair it to run the core through the service.").waitFor();
    assert.equal(await dialog.getByRole("button", { name: "Install Service" }).isEnabled(), true);
    assert.equal(await dialog.getByRole("button", { name: "Continue with Sidecar" }).isEnabled(), true);
    await page.context().close();
  });
});
