// The front end's one store of measured node delays, shared by the home page
// and the proxies page, with the measurement runs that fill it.
import { invoke } from "./transport";

export const DELAY_TESTING = -2;
export const DELAY_UNTESTED = -1;
export const DELAY_FAILED = 1000000;
export const DELAY_ERROR_ABOVE = 100000;
export const DEFAULT_TIMEOUT = 10000;
export const CACHE_TTL_MS = 30 * 60 * 1000;
export const MIN_MEASURE_MS = 500;
export const ERROR_WAIT_MS = 500;
export const MAX_WORKERS = 10;
// Answered with 204 by the connectivity-check service.
export const DEFAULT_TEST_URL = "https://www.gstatic.com/generate_204";

export type DelayEntry = { delay: number; elapsed: number; updatedAt: number };
export type DelayKind = "testing" | "untested" | "error" | "timeout" | "measured";
export type MeasuredNode = { name: string; provider?: string; proxyName?: string };

export function delayKind(delay: unknown, timeout = DEFAULT_TIMEOUT): DelayKind {
  if (delay === DELAY_TESTING) return "testing";
  if (typeof delay !== "number" || Number.isNaN(delay) || delay < 0) return "untested";
  if (delay > DELAY_ERROR_ABOVE) return "error";
  if (delay === 0 || delay >= timeout) return "timeout";
  return "measured";
}

const KIND_RANK: Record<DelayKind, number> = { measured: 0, timeout: 1, error: 2, testing: 3, untested: 4 };

// Measured values first (ascending), then timeout, error, testing, untested.
export function compareDelays(a: number, b: number, timeout = DEFAULT_TIMEOUT): number {
  const ka = delayKind(a, timeout);
  const kb = delayKind(b, timeout);
  if (ka !== kb) return KIND_RANK[ka] - KIND_RANK[kb];
  return ka === "measured" ? a - b : 0;
}

export function delayText(delay: number, timeout = DEFAULT_TIMEOUT): string {
  switch (delayKind(delay, timeout)) {
    case "untested":
      return "-";
    case "testing":
      return "testing";
    case "timeout":
      return "Timeout";
    case "error":
      return "Error";
    default:
      return String(delay);
  }
}

export type DelayColor = "warning" | "primary" | "success" | "error" | "text";

export function delayColor(delay: number, timeout = DEFAULT_TIMEOUT): DelayColor {
  const kind = delayKind(delay, timeout);
  if (kind === "timeout" || kind === "error") return "error";
  if (kind !== "measured") return "text";
  if (delay >= 400) return "warning";
  if (delay >= 250) return "primary";
  return "success";
}

export function isHttpUrl(text: string | null | undefined): boolean {
  if (!text) return false;
  try {
    const url = new URL(text.trim());
    return (url.protocol === "http:" || url.protocol === "https:") && url.hostname !== "";
  } catch {
    return false;
  }
}

// The delay a node shows in a group: a fresh cached value, else the last
// history entry of the proxy view (0 there meaning failed), else untested.
export function shownDelay(cached: number | undefined, history: readonly { delay: number }[] | undefined): number {
  if (cached !== undefined && (cached >= 0 || cached === DELAY_TESTING)) return cached;
  const last = history?.[history.length - 1];
  if (last) return last.delay === 0 ? DELAY_FAILED : last.delay;
  return DELAY_UNTESTED;
}

export type DelayDeps = {
  measure: (node: MeasuredNode, url: string, timeout: number) => Promise<number>;
  now: () => number;
  sleep: (ms: number) => Promise<void>;
  random: () => number;
  schedule: (run: () => void) => void;
};

type Listener = () => void;

export class DelayManager {
  private readonly cache = new Map<string, DelayEntry>();
  private readonly urls = new Map<string, string>();
  private readonly keyListeners = new Map<string, Set<Listener>>();
  private readonly groupListeners = new Map<string, Set<Listener>>();
  private readonly dirtyKeys = new Set<string>();
  private readonly dirtyGroups = new Set<string>();
  private flushQueued = false;
  private readonly listRuns = new Map<string, number>();

  constructor(private readonly deps: DelayDeps) {}

  static key(group: string, proxy: string): string {
    return `${group}::${proxy}`;
  }

  setUrl(group: string, url: string | null | undefined): void {
    if (url && isHttpUrl(url)) this.urls.set(group, url.trim());
    else this.urls.delete(group);
  }

  getUrl(group: string): string | undefined {
    return this.urls.get(group);
  }

  get(group: string, proxy: string): number | undefined {
    const key = DelayManager.key(group, proxy);
    const entry = this.cache.get(key);
    if (!entry) return undefined;
    if (this.deps.now() - entry.updatedAt > CACHE_TTL_MS) {
      this.cache.delete(key);
      return undefined;
    }
    return entry.delay;
  }

  set(group: string, proxy: string, delay: number, elapsed = 0): void {
    this.cache.set(DelayManager.key(group, proxy), { delay, elapsed, updatedAt: this.deps.now() });
    this.changed(group, proxy);
  }

  listen(group: string, proxy: string, listener: Listener): () => void {
    return add(this.keyListeners, DelayManager.key(group, proxy), listener);
  }

  listenGroup(group: string, listener: Listener): () => void {
    return add(this.groupListeners, group, listener);
  }

  private changed(group: string, proxy: string): void {
    this.dirtyKeys.add(DelayManager.key(group, proxy));
    if (!this.listRuns.get(group)) this.dirtyGroups.add(group);
    this.queueFlush();
  }

  private queueFlush(): void {
    if (this.flushQueued) return;
    this.flushQueued = true;
    this.deps.schedule(() => {
      this.flushQueued = false;
      const keys = [...this.dirtyKeys];
      const groups = [...this.dirtyGroups];
      this.dirtyKeys.clear();
      this.dirtyGroups.clear();
      for (const k of keys) for (const l of this.keyListeners.get(k) ?? []) l();
      for (const g of groups) for (const l of this.groupListeners.get(g) ?? []) l();
    });
  }

  // One node; onTimeout hears of a first try that timed out before the retry.
  async checkDelay(node: MeasuredNode, group: string, timeout = DEFAULT_TIMEOUT, onTimeout?: () => void): Promise<number> {
    this.set(group, node.name, DELAY_TESTING);
    const url = this.urls.get(group) ?? DEFAULT_TEST_URL;
    const started = this.deps.now();
    let delay: number;
    try {
      delay = await this.race(node, url, timeout);
      if (delayKind(delay, timeout) === "timeout") {
        onTimeout?.();
        delay = await this.race(node, url, timeout);
      }
      const elapsed = this.deps.now() - started;
      if (elapsed < MIN_MEASURE_MS) await this.deps.sleep(MIN_MEASURE_MS - elapsed);
    } catch {
      await this.deps.sleep(ERROR_WAIT_MS);
      delay = DELAY_FAILED;
    }
    this.set(group, node.name, delay, this.deps.now() - started);
    return delay;
  }

  private race(node: MeasuredNode, url: string, timeout: number): Promise<number> {
    return new Promise<number>((resolve, reject) => {
      let settled = false;
      const timer = setTimeout(() => {
        settled = true;
        resolve(0);
      }, timeout);
      this.deps.measure(node, url, timeout).then(
        (value) => {
          if (settled) return;
          clearTimeout(timer);
          resolve(value);
        },
        (error) => {
          if (settled) return;
          clearTimeout(timer);
          reject(error);
        },
      );
    });
  }

  // A group's check of all members: at most MAX_WORKERS measurements at once.
  async checkListDelay(nodes: readonly MeasuredNode[], group: string, timeout = DEFAULT_TIMEOUT): Promise<void> {
    this.listRuns.set(group, (this.listRuns.get(group) ?? 0) + 1);
    for (const node of nodes) this.set(group, node.name, DELAY_TESTING);
    let next = 0;
    let first = true;
    let running = 0;
    let spareStarted = false;
    const workers: Promise<void>[] = [];
    const worker = async (): Promise<void> => {
      running += 1;
      try {
        while (next < nodes.length) {
          const node = nodes[next++];
          if (first) first = false;
          else await this.deps.sleep(Math.floor(this.deps.random() * 200));
          await this.checkDelay(node, group, timeout, () => {
            // A slow node may bring in one spare worker, never past the cap.
            if (!spareStarted && running < MAX_WORKERS && next < nodes.length) {
              spareStarted = true;
              workers.push(worker());
            }
          });
        }
      } finally {
        running -= 1;
      }
    };
    const count = Math.min(36, nodes.length, MAX_WORKERS);
    try {
      for (let i = 0; i < count; i++) workers.push(worker());
      for (let i = 0; i < workers.length; i++) await workers[i];
    } finally {
      const left = (this.listRuns.get(group) ?? 1) - 1;
      if (left > 0) this.listRuns.set(group, left);
      else this.listRuns.delete(group);
      // Group listeners hear once, when the group's last batch ends.
      if (left <= 0) {
        this.dirtyGroups.add(group);
        this.queueFlush();
      }
    }
  }
}

function add(map: Map<string, Set<Listener>>, key: string, listener: Listener): () => void {
  const set = map.get(key) ?? new Set<Listener>();
  set.add(listener);
  map.set(key, set);
  return () => {
    set.delete(listener);
    if (set.size === 0) map.delete(key);
  };
}

type DelayAnswer = { delay?: number };

export async function measureNode(node: MeasuredNode, testUrl: string, timeout: number): Promise<number> {
  const answer = node.provider
    ? await invoke<DelayAnswer>("plugin:mihomo|healthcheck_node_in_provider", {
        providerName: node.provider,
        proxyName: node.proxyName ?? node.name,
        testUrl,
        timeout,
      })
    : await invoke<DelayAnswer>("plugin:mihomo|delay_proxy_by_name", { proxyName: node.name, testUrl, timeout });
  return typeof answer?.delay === "number" ? answer.delay : DELAY_FAILED;
}

export const delayManager = new DelayManager({
  measure: measureNode,
  now: () => Date.now(),
  sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
  random: Math.random,
  schedule: (run) => (typeof requestAnimationFrame === "function" ? requestAnimationFrame(() => run()) : setTimeout(run, 0)),
});
