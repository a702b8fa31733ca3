// Starts the built client with its browser-test carrier on a temporary home,
// with the stand-in core beside it, and enters a browser page through it.
// With QUENOR_LIVE_CLIENT=wine the client is quenor.exe under Wine and the
// page is its window's (wine-client.mjs).
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync, chmodSync } from "node:fs";
import { randomInt } from "node:crypto";
import { createSocket } from "node:dgram";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";

import { mediaServicesUnderWine, setWineWindow, sidecarModeText, startWineClient, underWine, wineCoresOf, wineServicePid } from "./wine-client.mjs";

export const programPath = process.env.QUENOR_PROGRAM;
const mediaServicesPath = process.env.QUENOR_MEDIA_SERVICES ?? (programPath && join(dirname(programPath), "media-services-standin"));

// A loopback port, free for TCP and UDP now, for the client or the core to
// listen on. As the C++ tests' free_port, it lies below the system's
// ephemeral range: a port from that range can be taken by any outgoing
// connection before the client binds it, and the client then serves the
// session on another one.
const lowestPort = 10000;
const ephemeralStart = (() => {
  try {
    const first = Number(readFileSync("/proc/sys/net/ipv4/ip_local_port_range", "utf8").trim().split(/\s+/)[0]);
    return first > lowestPort ? first : 32768;
  } catch {
    return 32768;
  }
})();
const portSpan = ephemeralStart - lowestPort;
// Spread over the range, so that test files running at once rarely pick the same port together.
let nextPort = randomInt(portSpan);

function tcpBindable(port) {
  return new Promise((resolve) => {
    const server = createServer();
    server.once("error", () => resolve(false));
    server.listen(port, "127.0.0.1", () => server.close(() => resolve(true)));
  });
}

function udpBindable(port) {
  return new Promise((resolve) => {
    const socket = createSocket("udp4");
    socket.once("error", () => socket.close(() => resolve(false)));
    socket.bind(port, "127.0.0.1", () => socket.close(() => resolve(true)));
  });
}

export async function freePort() {
  for (let tried = 0; tried < portSpan; tried++) {
    const port = lowestPort + (nextPort++ % portSpan);
    if ((await tcpBindable(port)) && (await udpBindable(port))) return port;
  }
  throw new Error("no free loopback port below the ephemeral range");
}

// The first truthy value of `check` (which may answer a promise), polled until the limit.
export async function waitFor(check, what, limitMs = 30000) {
  const deadline = Date.now() + limitMs;
  while (Date.now() < deadline) {
    const value = await check();
    if (value) return value;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

// The streaming services' stand-in under their own names on port 443 of a
// loopback address of its own; `hosts` is the core's `hosts:` mapping that
// sends a client on its default service table there, `ca` the authority to trust.
export async function startMediaServices() {
  for (let attempt = 0; ; attempt++) {
    const dir = mkdtempSync(join(tmpdir(), "quenor-services-"));
    const ready = join(dir, "services.json");
    const address = `127.${1 + Math.floor(Math.random() * 254)}.${Math.floor(Math.random() * 256)}.${1 + Math.floor(Math.random() * 254)}`;
    const child = underWine
      ? mediaServicesUnderWine(ready, `${address}:443`)
      : spawn(mediaServicesPath, ["--ready", ready, "--listen", `${address}:443`, "--own-hosts"], { stdio: ["ignore", "ignore", "pipe"] });
    let output = "";
    child.stderr.on("data", (d) => (output += d));
    const exited = new Promise((r) => child.once("exit", r));
    await waitFor(() => existsSync(ready) || child.exitCode !== null, "the services stand-in");
    if (!existsSync(ready)) {
      rmSync(dir, { recursive: true, force: true });
      if (attempt < 4) continue;
      throw new Error(`the services stand-in did not start: ${output}`);
    }
    const info = JSON.parse(readFileSync(ready, "utf8"));
    const control = async (method, path, body) => {
      const response = await fetch(`http://127.0.0.1:${info.control_port}${path}`, { method, body });
      if (!response.ok) throw new Error(`services stand-in ${method} ${path}: ${response.status}`);
      return response.json();
    };
    return {
      ca: info.ca,
      hosts: `hosts:\n${Object.values(info.hosts).map((name) => `  '${name}': ${address}\n`).join("")}`,
      // Variants tried before the services' own answers (see the stand-in's README).
      setRules: (rules) => control("PUT", "/rules", JSON.stringify(rules)),
      stats: () => control("GET", "/stats"),
      // Every request read, in order: service, host, method, target, headers (lower-case names), body.
      requests: () => control("GET", "/requests"),
      reset: () => control("POST", "/reset"),
      async stop() {
        child.kill("SIGTERM");
        await exited;
        rmSync(dir, { recursive: true, force: true });
      },
    };
  }
}

// The client's settings, its running configuration's ports and `files` in its home.
async function writeHome(home, settings, files) {
  const mixed = await freePort();
  const theme = /^theme_mode:/m.test(settings) ? "" : "theme_mode: light\n";
  writeFileSync(join(home, "kestrin.yaml"), `kestrin_mixed_port: ${mixed}\n${theme}language: en\n${settings}`);
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(home, path)), { recursive: true });
    writeFileSync(join(home, path), text);
  }
  writeFileSync(
    join(home, "config.yaml"),
    `# Tarnwell\n\nmixed-port: ${mixed}\nsocks-port: ${await freePort()}\nport: ${await freePort()}\n`,
  );
}

// `hooks` names the platform's test hooks to set, such as the recording desktop.
// `platformFiles` go under the platform root, such as the trusted roots.
// `faults` and `serviceFaults` are the stand-in core's and stand-in service's.
// Under Wine `hooks` are left out: they are the Linux platform's.
export async function startClient({ faults, serviceFaults, settings = "", files = {}, hooks = [], platformFiles = {} } = {}) {
  if (underWine) return startWineClient({ faults, serviceFaults, settings, files, platformFiles, homeText: writeHome });
  const root = mkdtempSync(join(tmpdir(), "quenor-front-"));
  const home = join(root, "data", "app.quenor.desktop");
  const runtime = join(root, "runtime");
  mkdirSync(home, { recursive: true });
  mkdirSync(join(root, "platform", "hooks"), { recursive: true });
  // The tests run as root; the client sees the normal user the pages expect.
  writeFileSync(join(root, "platform", "hooks", "not-elevated"), "");
  for (const hook of hooks) writeFileSync(join(root, "platform", "hooks", hook), "");
  for (const [path, text] of Object.entries(platformFiles)) {
    mkdirSync(dirname(join(root, "platform", path)), { recursive: true });
    writeFileSync(join(root, "platform", path), text);
  }
  mkdirSync(runtime, { mode: 0o700 });
  chmodSync(runtime, 0o700);
  await writeHome(home, settings, files);
  const requestLog = join(root, "core-requests.jsonl");
  const env = { ...process.env, XDG_DATA_HOME: join(root, "data"), XDG_CONFIG_HOME: join(root, "config"), XDG_RUNTIME_DIR: runtime, QUENOR_PLATFORM_ROOT: join(root, "platform"), QUENOR_TEST_CARRIER: "1", QUENOR_CORE_REQUEST_LOG: requestLog };
  delete env.DISPLAY;
  if (faults) env.QUENOR_CORE_FAULTS = JSON.stringify(faults);
  if (serviceFaults) env.QUENOR_SERVICE_FAULTS = JSON.stringify(serviceFaults);
  let child;
  let output = "";
  let entry;
  const appLog = () => (existsSync(join(home, "logs", "latest.log")) ? readFileSync(join(home, "logs", "latest.log"), "utf8") : "");
  const launch = () => {
    rmSync(join(home, "test-carrier.json"), { force: true });
    child = spawn(programPath, [], { env, stdio: ["ignore", "pipe", "pipe"] });
    child.stdout.on("data", (d) => (output += d));
    child.stderr.on("data", (d) => (output += d));
  };
  const enterCarrier = async () => {
    entry = JSON.parse(await waitFor(() => existsSync(join(home, "test-carrier.json")) && readFileSync(join(home, "test-carrier.json"), "utf8"), "the carrier entry"));
  };
  const origin = () => `http://127.0.0.1:${entry.port}`;
  const end = async () => {
    child.kill("SIGTERM");
    const exited = await new Promise((r) => {
      if (child.exitCode !== null || child.signalCode !== null) return r(true);
      const timer = setTimeout(() => r(false), 60000);
      child.once("exit", () => {
        clearTimeout(timer);
        r(true);
      });
    });
    if (exited) return;
    child.kill("SIGKILL");
    throw new Error(`the client did not end within a minute of SIGTERM\n${appLog().split("\n").slice(-20).join("\n")}`);
  };
  launch();
  try {
    await waitFor(() => appLog().includes("Core running mode changed: NotRunning -> Sidecar"), "the core to run");
    await enterCarrier();
    return {
      home,
      platform: join(root, "platform"),
      get origin() {
        return origin();
      },
      enter: (to = "/") => `${origin()}/__quenor/enter?token=${entry.token}&to=${encodeURIComponent(to)}`,
      coreRequests: () =>
        existsSync(requestLog)
          ? readFileSync(requestLog, "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l))
          : [],
      appLog,
      output: () => output,
      // Ends the client and starts it again on the same home, back once its carrier answers.
      async restart() {
        await end();
        launch();
        await enterCarrier();
      },
      async stop() {
        await end();
        rmSync(root, { recursive: true, force: true });
      },
    };
  } catch (error) {
    child.kill("SIGKILL");
    throw new Error(`${error.message}\n${output}\n${appLog()}`);
  }
}

export async function setWindow(page, client, patch) {
  if (underWine) return setWineWindow(page, patch);
  const response = await page.request.post(`${client.origin}/__quenor/window`, { data: patch });
  if (!response.ok()) throw new Error(`window model refused ${JSON.stringify(patch)}: ${response.status()}`);
}

// The stand-in core's processes started for a client's home.
export function coresOf(home) {
  if (underWine) return wineCoresOf(home);
  return readdirSync("/proc")
    .filter((entry) => /^\d+$/.test(entry))
    .filter((pid) => {
      try {
        const args = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
        return /kestrin-mihomo/.test(args[0]) && args.includes(home);
      } catch {
        return false;
      }
    })
    .map(Number);
}

// The process id of the client's stand-in service as the service manager lists it, 0 without one.
export function servicePid(client) {
  if (underWine) return wineServicePid();
  try {
    return JSON.parse(readFileSync(join(client.platform, "services", "services.json"), "utf8")).tarnwell_service?.pid ?? 0;
  } catch {
    return 0;
  }
}

export function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

const ipc = (page, cmd, args) => page.evaluate(([c, a]) => window.__QUENOR_IPC__.invoke(c, a), [cmd, args]);

// The core answers its controller and the run state names a running mode.
export async function coreAnswers(page) {
  try {
    await ipc(page, "get_clash_info");
    return (await ipc(page, "get_runtime_state")).mode !== "NotRunning";
  } catch {
    return false;
  }
}

// A page on the home page of the client, its window shown.
export async function openHome(h, client) {
  const page = await h.page(null, { locale: "en-US" });
  await page.goto(client.enter("/"));
  await page.locator('[data-testid="home-cards"]').waitFor();
  await setWindow(page, client, { visible: true });
  return page;
}

// Installs the service from the home page's running mode and waits for the
// core to move onto it and for the restart that follows the install: a core
// setting changed during that restart is refused.
export async function installService(page, client) {
  await page.locator('[data-testid="running-mode"]').getByText(sidecarModeText).click();
  await page.locator('[data-testid="notice-stack"]').getByText("Service installed", { exact: true }).waitFor({ timeout: 60000 });
  await page.locator('[data-testid="notice-stack"]').getByText("Clash Core Restarted", { exact: true }).waitFor({ timeout: 120000 });
  await waitFor(async () => (await ipc(page, "get_runtime_state")).mode === "Service" && (await coreAnswers(page)), "the core to run on the service", 120000);
}
