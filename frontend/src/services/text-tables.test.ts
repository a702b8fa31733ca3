import { cpSync, mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";

// @ts-expect-error: a plain script module without declarations
import { checkTextTables } from "../../scripts/check-i18n.mjs";

const here = join(__dirname, "..", "..");
let copies: string[] = [];

function copy(): string {
  const root = mkdtempSync(join(tmpdir(), "tables-"));
  cpSync(join(here, "src", "locales"), join(root, "src", "locales"), { recursive: true });
  mkdirSync(join(root, "src", "app"));
  copies.push(root);
  return root;
}

function edit(root: string, file: string, change: (table: Record<string, any>) => void): void {
  const path = join(root, "src", "locales", file);
  const table = JSON.parse(readFileSync(path, "utf8"));
  change(table);
  writeFileSync(path, JSON.stringify(table));
}

afterEach(() => {
  for (const root of copies) rmSync(root, { recursive: true, force: true });
  copies = [];
});

describe("text table check", () => {
  it("passes on the committed tables", () => {
    expect(checkTextTables(here).problems).toEqual([]);
  });

  it.each([
    ["a missing key", "de/layout.json", (t: any) => delete t.components.navigation.tabs.home, "de: missing layout.components.navigation.tabs.home"],
    ["an extra key", "ru/home.json", (t: any) => (t.page.subtitle = "Подзаголовок"), "ru: extra home.page.subtitle"],
    ["a placeholder mismatch", "ko/settings.json", (t: any) => (t.modals.clashPort.messages.automaticFallbackFailed = "{{err}}"), "ko: settings.modals.clashPort.messages.automaticFallbackFailed has placeholders {err}, en has {error}"],
    ["an English repeat", "vi/shared.json", (t: any) => (t.actions.save = "Save"), "vi: shared.actions.save repeats the English text"],
  ])("finds %s", (_name, file, change, problem) => {
    const root = copy();
    edit(root, file, change);
    expect(checkTextTables(root).problems).toContain(problem);
  });

  it("finds a literal key in code that en lacks", () => {
    const root = copy();
    writeFileSync(join(root, "src", "app", "x.tsx"), 'const t = (k: string) => k; t("shared.feedback.errors.neverWritten");');
    expect(checkTextTables(root).problems).toContain("src/app/x.tsx: key shared.feedback.errors.neverWritten is not in en");
  });
});
