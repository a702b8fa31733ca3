// Core settings written one after another. Each choice shows at once and
// stays shown until its own write has ended and the client was read again; a
// write waits for the one before it, and the changes made while one is sent
// go together in the next, so a burst of changes costs the core two reloads.
// One the client refuses because an update of its own is running is sent
// again once that update had time to end. The client is read again once no
// write is left, or at once after a failed one: a write still queued would
// make the read stale anyway.
import { runFlight } from "../../services/single-flight";

export type CoreWriteBackend = {
  patch: (payload: Record<string, unknown>) => Promise<unknown>;
  // Reads the core's configuration again.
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

// The changes waiting for the write being sent; they leave as one patch.
type Batch = { id: string; payload: Record<string, unknown>; members: number; sent?: Promise<boolean> };

export class CoreWrites {
  private waiting: Batch | null = null;
  private shown: Readonly<Record<string, unknown>> = {};
  // The latest write of each key shown; only that write hands the key back.
  private readonly owners = new Map<string, number>();
  private count = 0;
  // Ended writes whose keys still show their choice until the next read.
  private readonly ended: number[] = [];
  private pending = 0;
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
    this.pending++;
    const batch = this.enqueue(payload, id);
    let ok = false;
    try {
      ok = await (batch.sent as Promise<boolean>);
    } finally {
      this.pending--;
    }
    this.ended.push(write);
    // A failed batch is read back once, by the last of its writes to end.
    const lastOfBatch = --batch.members === 0;
    if (this.pending > 0 && (ok || !lastOfBatch)) return ok;
    // Only a read started after a write ended may hand its keys back.
    const done = new Set(this.ended.splice(0));
    await this.backend.refresh();
    this.handBack(done);
    return ok;
  }

  // Joins the batch still waiting, or starts one; a failure is reported once per batch.
  private enqueue(payload: Record<string, unknown>, id: string): Batch {
    if (this.waiting?.id === id) {
      Object.assign(this.waiting.payload, payload);
      this.waiting.members++;
      return this.waiting;
    }
    const batch: Batch = { id, payload: { ...payload }, members: 1 };
    this.waiting = batch;
    const flight = runFlight(
      id,
      () => {
        if (this.waiting === batch) this.waiting = null;
        return this.send(batch.payload);
      },
      { errorNotice: false },
    );
    batch.sent = flight.then(
      (result) => result.ok,
      (error: unknown) => {
        this.backend.report(error);
        return false;
      },
    );
    return batch;
  }

  // The keys of the writes done that no later choice holds go back to the client's values.
  private handBack(done: ReadonlySet<number>): void {
    const next = { ...this.shown };
    for (const [key, owner] of this.owners) {
      if (!done.has(owner)) continue;
      this.owners.delete(key);
      delete next[key];
    }
    this.show(next);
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
