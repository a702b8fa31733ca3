// The profiles page's behaviour apart from its drawing: import with its
// retry, the switch queue, update-all, dropped files and the card texts.
import type { PrfItem, PrfOption, ValidationOutcome } from "../../bindings/commands";

export const INVALID_URL = "profiles.page.feedback.errors.invalidUrl";
export const RECOMMENDED_INTERVAL = 1440;
export const UPDATE_WORKERS = 8;

export function isProfileUrl(text: string): boolean {
  try {
    const url = new URL(text.trim());
    return url.protocol === "http:" || url.protocol === "https:";
  } catch {
    return false;
  }
}

export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null && typeof (error as { detail?: unknown }).detail === "string")
    return (error as { detail: string }).detail;
  return String(error);
}

export type Notices = {
  success: (key: string, ...extras: unknown[]) => void;
  error: (message: unknown, ...extras: unknown[]) => void;
  info: (key: string, ...extras: unknown[]) => void;
};

export const RETRY_OPTION = { with_proxy: false, self_proxy: true } as PrfOption;

export type ImportDeps = {
  importProfile: (url: string, option?: PrfOption) => Promise<unknown>;
  notices: Notices;
};

// true when the profile was imported, with or without the core's proxy.
export async function importWithRetry(url: string, deps: ImportDeps): Promise<boolean> {
  const { notices } = deps;
  if (!isProfileUrl(url)) {
    notices.error(INVALID_URL);
    return false;
  }
  try {
    await deps.importProfile(url.trim());
    notices.success("profiles.page.feedback.notifications.importSuccess");
    return true;
  } catch (error) {
    if (/legacy tls/i.test(errorText(error))) {
      notices.error(error);
      return false;
    }
  }
  notices.info("profiles.page.feedback.notifications.importRetry");
  try {
    await deps.importProfile(url.trim(), RETRY_OPTION);
    notices.success("profiles.page.feedback.notifications.importWithProxy");
    return true;
  } catch (error) {
    notices.error("profiles.page.feedback.errors.importFailedWithProxy", error);
    return false;
  }
}

export type SwitchDeps = {
  current: () => string | null | undefined;
  patch: (uid: string) => Promise<ValidationOutcome | null>;
  onValid: (uid: string) => Promise<void>;
  reread: () => Promise<void>;
  onChange: () => void;
  notices: Notices;
  progressDelayMs?: number;
};

// Switch requests of one front end: one runs, the newest waits.
export class SwitchQueue {
  running: { profile: string; showProgress: boolean } | null = null;
  pending: { profile: string; force: boolean } | null = null;
  private loop: Promise<void> | null = null;

  constructor(private readonly deps: SwitchDeps) {}

  // The card shown as selected: the waiting or running target.
  target(): string | null {
    return this.pending?.profile ?? this.running?.profile ?? null;
  }

  request(profile: string, force: boolean): Promise<void> | undefined {
    // Asking again for where the running switch heads means staying there:
    // whatever was asked for in between is taken back.
    if (this.running && this.running.profile === profile) {
      if (this.pending) {
        this.pending = null;
        this.deps.onChange();
      }
      return undefined;
    }
    if (!this.running && !force && this.deps.current() === profile) return undefined;
    this.pending = { profile, force };
    this.deps.onChange();
    if (!this.loop) this.loop = this.drain().finally(() => (this.loop = null));
    return this.loop;
  }

  private async drain(): Promise<void> {
    while (this.pending) {
      const next = this.pending;
      this.pending = null;
      if (!next.force && next.profile === this.deps.current()) continue;
      const running = { profile: next.profile, showProgress: false };
      this.running = running;
      this.deps.onChange();
      const timer = setTimeout(() => {
        running.showProgress = true;
        this.deps.onChange();
      }, this.deps.progressDelayMs ?? 400);
      try {
        const outcome = await this.deps.patch(next.profile);
        // The spinner waits for the answer, not for the work after it.
        clearTimeout(timer);
        if (running.showProgress) {
          running.showProgress = false;
          this.deps.onChange();
        }
        if (outcome?.status === "valid") {
          await this.deps.onValid(next.profile);
          if (!this.pending) this.deps.notices.success("profiles.page.feedback.notifications.switched", 1000);
        } else {
          await this.deps.reread();
          if (outcome?.status === "busy" && !this.pending)
            this.deps.notices.info("profiles.page.feedback.notifications.switchBusy", 2000);
        }
      } catch (error) {
        this.deps.notices.error(error, 4000);
        await this.deps.reread().catch(() => undefined);
      } finally {
        clearTimeout(timer);
        this.running = null;
        this.deps.onChange();
      }
    }
  }
}

// Runs `work` for every id with at most `limit` running at once.
export async function runPool<T>(ids: readonly T[], limit: number, work: (id: T) => Promise<void>): Promise<void> {
  let next = 0;
  const worker = async () => {
    while (next < ids.length) {
      const id = ids[next++];
      await work(id).catch(() => undefined);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, ids.length) }, worker));
}

// Calls `run` at most once per `ms`; a call inside the window runs at its end.
export function trailingThrottle(run: () => void, ms: number): { call: () => void; cancel: () => void } {
  let last = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  return {
    call() {
      const wait = last + ms - Date.now();
      if (wait <= 0) {
        last = Date.now();
        run();
      } else if (!timer) {
        timer = setTimeout(() => {
          timer = undefined;
          last = Date.now();
          run();
        }, wait);
      }
    },
    cancel() {
      if (timer) clearTimeout(timer);
      timer = undefined;
    },
  };
}

export const isYamlPath = (path: string) => /\.ya?ml$/i.test(path);

export function fileName(path: string): string {
  return path.split(/[\\/]/).pop() ?? "";
}

export type DroppedDeps = {
  readText: (path: string) => Promise<string>;
  create: (name: string, text: string) => Promise<unknown>;
  reactivate: () => Promise<unknown>;
  notices: Notices;
};

// Each YAML file becomes a local profile; anything else is refused with a notice.
export async function importDropped(paths: readonly string[], deps: DroppedDeps): Promise<number> {
  let created = 0;
  for (const path of paths) {
    if (!isYamlPath(path)) {
      deps.notices.error("profiles.page.feedback.errors.onlyYaml");
      continue;
    }
    try {
      const text = await deps.readText(path);
      await deps.create(fileName(path) || "New Profile", text);
      created += 1;
    } catch (error) {
      deps.notices.error(error);
    }
  }
  if (created > 0) await deps.reactivate().catch(() => undefined);
  return created;
}

export const shortInterval = (minutes: unknown) =>
  typeof minutes === "number" && Number.isFinite(minutes) && minutes > 0 && minutes < RECOMMENDED_INTERVAL;

export function usagePercent(extra: { upload: number; download: number; total: number }): number {
  return Math.min(Math.round(((extra.download + extra.upload) * 100) / (extra.total + 0.01)) + 1, 100);
}

// The next-update line: a text key and its parameters.
export function nextUpdateText(
  interval: number | undefined,
  next: number | null | undefined,
  nowSeconds: number,
): { key: string; params?: Record<string, unknown> } {
  if (!interval) return { key: "profiles.components.card.autoUpdateDisabled" };
  if (next === null || next === undefined) return { key: "profiles.components.card.noSchedule" };
  const minutes = Math.floor((next - nowSeconds) / 60);
  if (next < nowSeconds) return { key: "profiles.components.card.lastUpdateFailed" };
  if (minutes < 60) return minutes <= 0 ? { key: "profiles.components.card.nextUpSoon" } : { key: "profiles.components.card.nextUpMinutes", params: { minutes } };
  return { key: "profiles.components.card.nextUpHours", params: { hours: Math.floor(minutes / 60), minutes: minutes % 60 } };
}

export function sourceHost(url: string | undefined): string | undefined {
  if (!url || !/^https?:\/\//i.test(url)) return undefined;
  try {
    return new URL(url).host;
  } catch {
    return undefined;
  }
}

export function shareUrl(url: string, name: string): string {
  return `${url}${url.includes("?") ? "&" : "?"}name=${encodeURIComponent(name)}`;
}

export function updateViaProxyOption(item: PrfItem): PrfOption {
  return (item.option?.self_proxy ? { with_proxy: false, self_proxy: true } : { with_proxy: true, self_proxy: false }) as PrfOption;
}

export const UPDATE_OPTION = { with_proxy: false, self_proxy: false } as PrfOption;
