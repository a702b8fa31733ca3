// Shared set-up of the browser tests: Debian's chromium through playwright-core,
// the built front end and the recorded backend.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { transformSync } from "esbuild";
import { chromium } from "playwright-core";

import { serveDist } from "./server.mjs";
import { underWine, wineHarness } from "./wine-client.mjs";

const here = dirname(fileURLToPath(import.meta.url));
export const frontend = join(here, "..", "..");

export function chromiumPath() {
  if (process.env.QUENOR_CHROMIUM) return process.env.QUENOR_CHROMIUM;
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("which", [name], { encoding: "utf8" }).trim();
    } catch {
      // try the next name
    }
  }
  throw new Error("chromium is not on PATH");
}

const backendScript = transformSync(readFileSync(join(here, "recorded-backend.ts"), "utf8"), {
  loader: "ts",
  format: "iife",
  globalName: "__recordedBackend",
}).code;

export const RUNNING = {
  mode: "Sidecar", service: "notInstalled", serviceUnavailableReason: null, pendingAction: null, sidecarAllowed: true,
  isAdmin: false, opInFlight: false, serviceUsable: false, tunCapable: false, serviceNeedsAttention: false,
};

export function recording(overrides = {}) {
  return {
    settings: { language: "en", theme_mode: "light", menu_order: [], notice_position: "top-right", traffic_graph: true },
    runState: RUNNING,
    pendingFailures: [],
    sidecarFailure: { revision: 0, detail: null },
    window: { visible: true, minimized: false, maximized: false, decorated: true, theme: "light" },
    ...overrides,
  };
}

// The build tree names its own dist; a plain `npm run build` writes frontend/dist.
// Under Wine the pages are the client's window's.
export async function startHarness(dist = process.env.QUENOR_FRONTEND_DIST ?? join(frontend, "dist")) {
  if (underWine) return wineHarness();
  const server = await serveDist(dist);
  const browser = await chromium.launch({ executablePath: chromiumPath(), args: ["--disable-gpu"] });
  return {
    url: server.url,
    browser,
    async page(rec, options = {}) {
      const context = await browser.newContext({ viewport: { width: 940, height: 700 }, ...options });
      const page = await context.newPage();
      page.consoleLines = [];
      page.on("console", (msg) => page.consoleLines.push(msg.text()));
      page.on("pageerror", (error) => page.consoleLines.push("pageerror " + error.message));
      if (rec) await page.addInitScript(`${backendScript}\n__recordedBackend.installRecordedBackend(${JSON.stringify(rec)});`);
      return page;
    },
    async close() {
      await browser.close();
      server.close();
    },
  };
}

export const calls = (page, cmd) => page.evaluate((c) => window.__recorded.calls.filter((x) => x.cmd === c), cmd);
export const fire = (page, event, payload) => page.evaluate(([e, p]) => window.__recorded.fire(e, p), [event, payload]);
export const navOrder = (page) =>
  page.locator('[data-testid="navigation"] [data-path]').evaluateAll((items) => items.map((i) => i.getAttribute("data-path")));
