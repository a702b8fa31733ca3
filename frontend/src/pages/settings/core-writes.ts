// Core settings written one after another. Each choice shows at once and
// stays shown until its own write has ended; a write waits for the one before
// it, and one the client refuses because an update of its own is running is
// sent again once that update had time to end.
import { runFlight } from "../../services/single-flight";

export type CoreWriteBackend = {
  patch: (payload: Record<string, unknown>) => Promise<unknown>;
  // Reads the stored and the running configuration again.
  refresh: () => Promise<unknown>;
  report: (error: unknown) => void;
  // The wait before a refused write is sent again.
  pause: () => Promise<void>;
};

const UPDATE_RUNNING = "configuration update is already running";
// With a pause of 300 ms, a minute: longer than a reload of a large profile.
export const REFUSED_ATTEMPTS = 200;

function isUpdateRunning(error: unknown): boolean {
  return typeof error === "object" && error !== null && (error as { detail?: unknown }).detail === UPDATE_RUNNING;
}

export class CoreWrites {
  private shown: Readonly<Record<string, unknown>> = {};
  // The latest write of each key shown; only that write hands the key back.
  private readonly owners = new Map<string, number>();
  private count = 0;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly backend: CoreWriteBackend) {}

  readonly requested = (): Readonly<Record<string, unknown>> => this.shown;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  async write(payload: Record<string, unknown>, id: string): Promise<boolean> {
    const write = ++this.count;
    for (const key of Object.keys(payload)) this.owners.set(key, write);
    this.show({ ...this.shown, ...payload });
    let ok = false;
    try {
      ok = (await runFlight(id, () => this.send(payload), { errorNotice: false })).ok;
    } catch (error) {
      this.backend.report(error);
    }
    await this.backend.refresh();
    const next = { ...this.shown };
    for (const key of Object.keys(payload)) {
      if (this.owners.get(key) !== write) continue;
      this.owners.delete(key);
      delete next[key];
    }
    this.show(next);
    return ok;
  }

  private async send(payload: Record<string, unknown>): Promise<unknown> {
    for (let attempt = 1; ; attempt++) {
      try {
        return await this.backend.patch(payload);
      } catch (error) {
        if (!isUpdateRunning(error) || attempt >= REFUSED_ATTEMPTS) throw error;
      }
      await this.backend.pause();
    }
  }

  private show(next: Readonly<Record<string, unknown>>): void {
    this.shown = next;
    for (const listener of this.listeners) listener();
  }
}
