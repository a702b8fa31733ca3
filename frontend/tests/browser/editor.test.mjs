import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { build } from "vite";

import { frontend, recording, startHarness } from "./harness.mjs";

let h;
let out;
before(async () => {
  out = mkdtempSync(join(tmpdir(), "editor-harness-"));
  process.env.QUENOR_HARNESS_OUT = out;
  await build({ configFile: join(frontend, "tests", "browser", "editor-harness", "vite.config.ts") });
  h = await startHarness(out);
});
after(async () => {
  await h?.close();
  rmSync(out, { recursive: true, force: true });
});

async function open(rec = recording()) {
  const page = await h.page(rec);
  page.editorRequests = [];
  page.violations = [];
  page.on("request", (r) => /editor|monaco|worker/i.test(r.url()) && page.editorRequests.push(r.url()));
  await page.addInitScript(() =>
    document.addEventListener("securitypolicyviolation", (e) => (window.__violations ??= []).push(`${e.violatedDirective} ${e.blockedURI}`)),
  );
  await page.goto(h.url + "/");
  await page.waitForFunction(() => window.__harness && window.__harness.open.length === 1);
  return page;
}

const show = (page, props) => page.evaluate((p) => window.__harness.open(p), props);
const editorReady = (page) => page.locator('[data-testid="code-editor"] .view-lines').waitFor();
const buttons = (page) => page.getByRole("dialog").getByRole("button").evaluateAll((all) => all.map((b) => b.textContent));

async function suggestions(page, typed) {
  await page.locator('[data-testid="code-editor"] .view-lines').click();
  await page.keyboard.type(typed);
  await page.keyboard.press("Control+Space");
  const widget = page.locator(".suggest-widget .monaco-list-row");
  try {
    await widget.first().waitFor({ timeout: 8000 });
  } catch {
    return [];
  }
  return widget.allInnerTexts();
}

describe("code editor", () => {
  it("loads no editor chunk before an editor opens, and none breaks the content policy", async () => {
    const page = await open();
    await page.waitForTimeout(300);
    assert.deepEqual(page.editorRequests.filter((u) => /monaco|editor\.(main|api)|\.worker/i.test(u)), []);
    await show(page, { open: true, value: "mixed-port: 7897\n", language: "yaml", path: "profiles/a.yaml" });
    await editorReady(page);
    await page.waitForTimeout(1500);
    assert.ok(page.editorRequests.length > 0);
    assert.deepEqual(await page.evaluate(() => window.__violations ?? []), []);
    await page.context().close();
  });

  it("read-only shows only Close; dirty false disables Save, absent dirty does not", async () => {
    const page = await open();
    await show(page, { open: true, value: "a: 1\n", language: "yaml", path: "runtime.yaml", readOnly: true, withReset: true });
    await editorReady(page);
    assert.deepEqual((await buttons(page)).filter((b) => b.trim() && !/[⤡⤢]/.test(b)), ["Close"]);

    await show(page, { open: true, value: "a: 1\n", language: "yaml", path: "p.yaml", dirty: false });
    await editorReady(page);
    assert.equal(await page.getByRole("button", { name: "Save" }).isDisabled(), true);
    assert.deepEqual((await buttons(page)).filter((b) => b.trim() && !/[⤡⤢]/.test(b)), ["Paste", "Format", "Cancel", "Save"]);

    await show(page, { open: true, value: "a: 1\n", language: "yaml", path: "q.yaml" });
    await editorReady(page);
    assert.equal(await page.getByRole("button", { name: "Save" }).isEnabled(), true);
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByRole("dialog").waitFor({ state: "detached" });
    assert.deepEqual(await page.evaluate(() => [window.__harness.saves, window.__harness.closes]), [1, 1]);
    await page.context().close();
  });

  it("completes core configuration keys in .yml files only", async () => {
    const page = await open();
    await show(page, { open: true, value: "", language: "yaml", path: "profiles/core.yml" });
    await editorReady(page);
    const yml = await suggestions(page, "mixed");
    assert.ok(yml.some((s) => s.includes("mixed-port")), `suggested ${yml.join(" | ")}`);

    await show(page, { open: false, value: "", language: "yaml" });
    await show(page, { open: true, value: "", language: "yaml", path: "notes/core.txt" });
    await editorReady(page);
    const txt = await suggestions(page, "mixed");
    assert.ok(!txt.some((s) => s.includes("mixed-port")), `suggested ${txt.join(" | ")}`);
    await page.context().close();
  });

  it("completes the PAC helper functions", async () => {
    const page = await open();
    await show(page, { open: true, value: "", language: "javascript", path: "pac/proxy.pac.js" });
    await editorReady(page);
    const found = await suggestions(page, "shExp");
    assert.ok(found.some((s) => s.includes("shExpMatch")), `suggested ${found.join(" | ")}`);
    await page.context().close();
  });

  it("paste with an empty clipboard leaves no undo step", async () => {
    const page = await open();
    await show(page, { open: true, value: "a: 1\n", language: "yaml", path: "paste.yaml" });
    await editorReady(page);
    await page.getByRole("button", { name: "Paste" }).click();
    await page.waitForTimeout(200);
    const models = await page.evaluate(() => window.__harness.models());
    assert.deepEqual(models.find((m) => m[0].endsWith("paste.yaml")).slice(1), [false, "a: 1\n"]);
    assert.equal(await page.evaluate(() => window.__harness.text), "");
    await page.context().close();

    const filled = await open(recording({ clipboard: "b: 2" }));
    await show(filled, { open: true, value: "a: 1\n", language: "yaml", path: "paste.yaml" });
    await editorReady(filled);
    await filled.getByRole("button", { name: "Paste" }).click();
    await filled.waitForFunction(() => window.__harness.text.includes("b: 2"));
    const after = await filled.evaluate(() => window.__harness.models());
    assert.equal(after.find((m) => m[0].endsWith("paste.yaml"))[1], true);
    await filled.context().close();
  });
});
