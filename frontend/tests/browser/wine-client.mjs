// quenor.exe of the Windows install tree under the test Wine, for the live
// tests run with QUENOR_LIVE_CLIENT=wine (frontend/tests/wine/run-live): every
// start shares the run's Wine prefix on Wine's virtual desktop, and its
// window's webview is the stand-in WebView2 runtime driving the Chromium of
// scripts/windows/with-chromium. A test's page is the page the client opened
// in its window, reached over that Chromium's DevTools endpoint.
import { execFile, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";

import { chromium } from "playwright-core";

// The two modules import each other; waitFor is only called, never run at load.
import { waitFor } from "./live-client.mjs";

export const underWine = process.env.QUENOR_LIVE_CLIENT === "wine";
const prefix = process.env.QUENOR_WINE_PREFIX;
const wineRun = process.env.QUENOR_WINE_RUN;
const devtools = process.env.QUENOR_TEST_WEBVIEW2_DEVTOOLS;

// Wine's drive Z: is the host's root.
export const dos = (path) => `Z:${path.replaceAll("/", "\\")}`;
// A file of the prefix's drive C: as its programs name it.
export const windowsPath = (path) => `C:${path.slice(join(prefix, "drive_c").length).replaceAll("/", "\\")}`;

// A reason to skip under Wine, false elsewhere: `it(name, { skip: onlyOnLinux("...") }, ...)`.
export const onlyOnLinux = (reason) => (underWine ? `under Wine: ${reason}` : false);

// The home page's running mode of a sidecar core: Wine runs every program
// as administrator.
export const sidecarModeText = underWine ? "Administrator Mode" : "User Mode";

// The prefix user's folder: Wine names it after the host's user.
function userFolder() {
  const users = join(prefix, "drive_c", "users");
  const user = readdirSync(users).find((name) => name !== "Public");
  if (!user) throw new Error(`the Wine prefix ${prefix} has no user folder`);
  return join(users, user);
}

export const wineEnvironment = (extra = {}) => {
  const env = { ...process.env, QUENOR_WINE_PREFIX: prefix, ...extra };
  delete env.QUENOR_TEST_CARRIER;
  return env;
};

// A Windows program of the session, started through wine-run.
export const startInWine = (program, args, extra, stdio = ["ignore", "pipe", "pipe"]) =>
  spawn(wineRun, [program, ...args], { env: wineEnvironment(extra), stdio });

// A Windows program run to its end: its exit status and output.
export function runInWine(program, args = [], extra = {}) {
  return new Promise((resolve) => {
    execFile(wineRun, [program, ...args], { env: wineEnvironment(extra), timeout: 120000 }, (error, stdout, stderr) =>
      // A run ended by a signal or the time limit has no exit code: the
      // error's own text says which.
      resolve({
        status: error ? (typeof error.code === "number" ? error.code : 1) : 0,
        stdout: String(stdout),
        stderr: error && typeof error.code !== "number" ? `${stderr}${error.message}` : String(stderr),
      }),
    );
  });
}

let browser;
const devtoolsBrowser = async () => (browser ??= await chromium.connectOverCDP(`http://${devtools}`));
// Ends the DevTools connection, which would keep the test's process alive;
// Chromium stays for the next file.
export async function disconnectWindowPages() {
  const connected = browser;
  browser = undefined;
  await connected?.close();
}
const handedOut = new WeakSet();
// The stand-in's https carrier of the client's app scheme.
const isWindowAddress = (url) => URL.canParse(url) && new URL(url).hostname.endsWith(".webview2.test");

// A client that ended without closing its webview (killed, or crashed) leaves
// its page open in Chromium with nothing carrying its app scheme any more, so
// the page's loads fail with net::ERR_NAME_NOT_RESOLVED. One client runs at a
// time: before a start every such page is a leftover, and it goes.
async function closeLeftoverPages() {
  const targets = await (await fetch(`http://${devtools}/json/list`)).json();
  for (const target of targets) {
    if (target.type !== "page" || !isWindowAddress(target.url)) continue;
    const closed = await fetch(`http://${devtools}/json/close/${target.id}`);
    if (!closed.ok) throw new Error(`the page ${target.url} of an ended client did not close: ${closed.status}`);
  }
}

// The page a window of the client opened, one not handed out before: its
// address is the stand-in's https carrier of the client's app scheme.
export async function newWindowPage(limitMs = 120000) {
  const connected = await devtoolsBrowser();
  return waitFor(
    async () => {
      for (const page of connected.contexts().flatMap((context) => context.pages())) {
        if (handedOut.has(page) || page.isClosed()) continue;
        if (!isWindowAddress(page.url())) continue;
        if (!(await page.evaluate(() => window.__QUENOR_IPC__ !== undefined).catch(() => false))) continue;
        handedOut.add(page);
        return page;
      }
      return null;
    },
    "the page of the client's window",
    limitMs,
  );
}

// The window's page as a test's own. A test holding two pages holds the
// window's one page twice: closing the later one's "context" takes the page
// back to where the earlier one left it; closing the last leaves it open for
// the next test. A test taking it first finds the page's storage empty, as
// in a browser context of its own.
async function testPage(page) {
  page.consoleLines ??= [];
  page.holders ??= [];
  if (page.holders.length === 0) await page.evaluate(() => (localStorage.clear(), sessionStorage.clear()));
  if (!page.listening) {
    page.on("console", (msg) => page.consoleLines.push(msg.text()));
    page.on("pageerror", (error) => page.consoleLines.push("pageerror " + error.message));
    page.listening = true;
  }
  for (const holder of page.holders) holder.url ??= page.url();
  const holder = { url: null };
  page.holders.push(holder);
  const context = {
    pages: () => [page],
    async close() {
      page.holders = page.holders.filter((h) => h !== holder);
      const earlier = page.holders.at(-1);
      if (!earlier?.url || page.isClosed()) return;
      const url = earlier.url;
      earlier.url = null;
      if (page.url() !== url) await page.goto(url);
    },
  };
  return new Proxy(page, {
    get(target, name) {
      if (name === "context") return () => context;
      const value = Reflect.get(target, name, target);
      return typeof value === "function" ? value.bind(target) : value;
    },
  });
}

// Wraps the message handler the client's document-start script gives the
// page, whichever of the two scripts runs first: each call's text passes
// through __quenorRecorded on its way to the client, and a call the session's
// __quenorHeld names goes on once __quenorRecorded's answer comes.
const recorderScript = `(() => {
  const wrap = (handler) => {
    if (!handler || handler.__recorded) return;
    const post = handler.postMessage;
    handler.postMessage = function (text) {
      const recorded = window.__quenorRecorded(String(text));
      let held = false;
      try {
        held = JSON.parse(sessionStorage.getItem("__quenorHeld") || "[]").includes(JSON.parse(text).cmd);
      } catch {}
      if (!held) {
        recorded.catch(() => undefined);
        return post.call(this, text);
      }
      const send = () => post.call(this, text);
      recorded.then(send, send);
    };
    handler.__recorded = true;
  };
  const existing = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quenor;
  if (existing) return wrap(existing);
  let quenor;
  const handlers = {};
  Object.defineProperty(handlers, "quenor", { configurable: true, enumerable: true, get: () => quenor, set: (value) => { wrap(value); quenor = value; } });
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = handlers;
})();`;

// Every call the window's page makes from now on, as {cmd, args}, into a
// fresh log; the page's earlier logs stop filling. Answers pass unchanged:
// under Wine nothing stands between the page and the client. A call to a
// command `holds` names reaches the client once its promise resolves, so its
// answer comes no sooner, as the carrier holds it on Linux; the names are
// kept in the page's session storage, which the test's loads keep.
export async function recordWindowCalls(page, recordings, holds) {
  if (Object.keys(recordings).length > 0) throw new Error("under Wine the page's calls reach the client unanswered by recordings");
  const log = [];
  if (!page.recording) {
    page.recording = { log, holds };
    await page.exposeBinding("__quenorRecorded", async (_source, text) => {
      const message = JSON.parse(text);
      if (message.cmd) page.recording.log.push({ cmd: message.cmd, args: message.args });
      await page.recording.holds[message.cmd];
    });
    await page.addInitScript(recorderScript);
    await page.evaluate(recorderScript);
  }
  page.recording.log = log;
  page.recording.holds = holds;
  await page.evaluate((names) => sessionStorage.setItem("__quenorHeld", JSON.stringify(names)), Object.keys(holds));
  return log;
}

let current;

// A client before this one may have installed the service, which is the
// machine's: each client starts on a machine without it, as each Linux
// client has a platform root of its own.
async function removeService() {
  const files = join(prefix, "drive_c", "ProgramData", "tarnwell-service");
  if (!existsSync(files)) return;
  const uninstaller = join(dirname(process.env.QUENOR_PROGRAM), "resources", "tarnwell-service-uninstall.exe");
  const removed = await runInWine(uninstaller);
  if (removed.status !== 0) throw new Error(`the service of an earlier client was not removed: ${removed.stderr}`);
  rmSync(files, { recursive: true, force: true });
}

// The harness of the live tests under Wine: every page is the current
// client's window page.
export function wineHarness() {
  return {
    url: null,
    get browser() {
      return browser;
    },
    async page() {
      if (!current) throw new Error("no client runs under Wine");
      return testPage(await current.windowPage());
    },
    close: disconnectWindowPages,
  };
}

const invoke = (page, cmd, args) => page.evaluate(([c, a]) => window.__QUENOR_IPC__.invoke(c, a), [cmd, args]);

// The client on a fresh home in the session's prefix, with its core running
// and its window's page loaded. One client runs at a time: a Windows user
// runs one client, so a start first ends the one before.
export async function startWineClient({ faults, serviceFaults, settings = "", files = {}, platformFiles = {}, homeText }) {
  await current?.stop();
  await removeService();
  const root = mkdtempSync(join(tmpdir(), "quenor-front-wine-"));
  const user = userFolder();
  const home = join(user, "AppData", "Roaming", "app.quenor.desktop");
  rmSync(home, { recursive: true, force: true });
  rmSync(join(user, "AppData", "Local", "app.quenor.desktop"), { recursive: true, force: true });
  mkdirSync(home, { recursive: true });
  for (const [path, text] of Object.entries(platformFiles)) {
    mkdirSync(dirname(join(root, "platform", path)), { recursive: true });
    writeFileSync(join(root, "platform", path), text);
  }
  await homeText(home, settings, files);
  const requestLog = join(root, "core-requests.jsonl");
  const dwmLog = join(root, "dwm-calls.txt");
  const extra = {
    QUENOR_WINE_DESKTOP: process.env.QUENOR_WINE_DESKTOP,
    QUENOR_WINE_DISPLAY: process.env.QUENOR_WINE_DISPLAY,
    QUENOR_PLATFORM_ROOT: dos(join(root, "platform")),
    QUENOR_CORE_REQUEST_LOG: dos(requestLog),
    QUENOR_DWM_RECORD: dos(dwmLog),
    WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: dos(process.env.QUENOR_WEBVIEW2_STANDIN),
  };
  if (faults) extra.QUENOR_CORE_FAULTS = JSON.stringify(faults);
  if (serviceFaults) extra.QUENOR_SERVICE_FAULTS = JSON.stringify(serviceFaults);
  const appLog = () => (existsSync(join(home, "logs", "latest.log")) ? readFileSync(join(home, "logs", "latest.log"), "utf8") : "");
  let child;
  let exited;
  let closed;
  let output = "";
  let launchedAt = 0;
  let page;
  const launch = async () => {
    await closeLeftoverPages();
    launchedAt = output.length;
    child = startInWine(process.env.QUENOR_PROGRAM, [], extra);
    child.stdout.on("data", (d) => (output += d));
    child.stderr.on("data", (d) => (output += d));
    exited = new Promise((r) => child.once("exit", r));
    closed = new Promise((r) => child.once("close", r));
  };
  // The bound's timer goes with the end: left, it would keep the test file's
  // process alive for its whole span after the last client.
  const ended = async (limitMs) => {
    if (child.exitCode !== null || child.signalCode !== null) return true;
    let timer;
    const bound = new Promise((r) => (timer = setTimeout(() => r(false), limitMs)));
    try {
      return await Promise.race([exited.then(() => true), bound]);
    } finally {
      clearTimeout(timer);
    }
  };
  // Wine names a crash in a line of its own, which may still be in the pipe
  // when the process has ended; a program it starts may keep the pipe open,
  // so the wait for its end is bounded.
  const crashLine = async () => {
    let timer;
    await Promise.race([closed, new Promise((r) => (timer = setTimeout(r, 10000)))]);
    clearTimeout(timer);
    return /^wine: Unhandled .*$/m.exec(output.slice(launchedAt))?.[0];
  };
  // The client's own quit, as the tray's Quit; a client that does not end is
  // killed, and one that crashed on its way out fails the quit.
  const end = async () => {
    const open = page && !page.isClosed() ? page : null;
    if (open) void invoke(open, "exit_app").catch(() => undefined);
    if (await ended(open ? 60000 : 0)) {
      const crashed = open ? await crashLine() : undefined;
      if (crashed) {
        throw new Error(`the client crashed after its quit: ${crashed}\n${appLog().split("\n").slice(-20).join("\n")}`);
      }
      return;
    }
    await runInWine("taskkill", ["/f", "/im", "Quenor.exe"]);
    if (await ended(60000)) return;
    child.kill("SIGKILL");
    throw new Error(`the client did not end within a minute of its quit\n${appLog().split("\n").slice(-20).join("\n")}`);
  };
  const client = {
    home,
    windowsHome: windowsPath(home),
    platform: join(root, "platform"),
    dwmCalls: () => (existsSync(dwmLog) ? readFileSync(dwmLog, "utf8").split("\n").filter(Boolean) : []),
    get origin() {
      const url = new URL(page.url());
      return `${url.protocol}//${url.host}`;
    },
    enter: (to = "/") => `${client.origin}${to}`,
    coreRequests: () =>
      existsSync(requestLog) ? readFileSync(requestLog, "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l)) : [],
    appLog,
    output: () => output,
    // The window's page now: after lightweight mode or a browser process
    // that ended, the window's next page.
    async windowPage(limitMs) {
      if (!page || page.isClosed()) page = await newWindowPage(limitMs);
      return page;
    },
    // A second start, as the Start menu's shortcut: it hands over to this
    // client, which shows its window, and ends.
    startAgain: () => runInWine(process.env.QUENOR_PROGRAM, [], extra),
    async restart() {
      await end();
      page = undefined;
      await launch();
      await client.windowPage();
    },
    async stop() {
      if (current === client) current = undefined;
      try {
        await end();
      } finally {
        rmSync(root, { recursive: true, force: true });
      }
    },
  };
  await launch();
  try {
    await waitFor(() => appLog().includes("Core running mode changed: NotRunning -> Sidecar"), "the core to run", 120000);
    await client.windowPage();
  } catch (error) {
    await runInWine("taskkill", ["/f", "/im", "Quenor.exe"]);
    child.kill("SIGKILL");
    throw new Error(`${error.message}\n${output}\n${appLog()}`);
  }
  current = client;
  return client;
}

// The window as the page's commands set it.
export async function setWineWindow(page, patch) {
  if (patch.visible !== undefined) await invoke(page, `plugin:window|${patch.visible ? "show" : "hide"}`, { label: "main" });
}

// The processes of this session whose program matches `program` and whose
// arguments hold every one of `args`.
function sessionProcesses(program, args) {
  return readdirSync("/proc")
    .filter((entry) => /^\d+$/.test(entry))
    .filter((pid) => {
      try {
        const line = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
        if (!program.test(line[0]) || !args.every((arg) => line.includes(arg))) return false;
        return readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(`WINEPREFIX=${prefix}`);
      } catch {
        return false;
      }
    })
    .map(Number);
}

// The stand-in core's processes started for the client's `home`.
export const wineCoresOf = (home) => sessionProcesses(/kestrin-mihomo[^\\]*\.exe$/i, [windowsPath(home)]);

// The stand-in service's process, 0 without one.
export const wineServicePid = () => sessionProcesses(/tarnwell-service\.exe$/i, [])[0] ?? 0;

// The streaming services' stand-in as a Windows program of the session.
export const mediaServicesUnderWine = (ready, listen) =>
  startInWine(process.env.QUENOR_MEDIA_SERVICES, ["--ready", dos(ready), "--listen", listen, "--own-hosts"], {}, ["ignore", "ignore", "pipe"]);
