import { describe, expect, it } from "vitest";

import { CoreWrites, REFUSED_ATTEMPTS, type CoreWriteBackend } from "./core-writes";

const RUNNING = { code: "CLASH_CONFIG_UPDATE_FAILED", detail: "configuration update is already running" };
const FAILED = { code: "CLASH_CONFIG_UPDATE_FAILED", detail: "core refused the configuration" };

// Lets every answer given so far reach its caller.
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

// The client as the writes see it: it stores a patch when the test lets it
// answer, refuses while `refusing` says so, and records what it was sent.
function client(stored: Record<string, unknown>) {
  const pending: { payload: Record<string, unknown>; answer: (error?: unknown) => void }[] = [];
  const state = { stored, sent: 0, open: 0, mostOpen: 0, reported: [] as unknown[], refresh: 0 };
  const backend: CoreWriteBackend = {
    patch: (payload) =>
      new Promise((resolve, reject) => {
        state.sent++;
        state.mostOpen = Math.max(state.mostOpen, ++state.open);
        pending.push({
          payload,
          answer: (error) => {
            state.open--;
            if (error) return reject(error);
            state.stored = { ...state.stored, ...payload };
            resolve(null);
          },
        });
      }),
    refresh: async () => void state.refresh++,
    report: (error) => void state.reported.push(error),
    pause: () => Promise.resolve(),
  };
  // Answers the oldest open call once it has arrived.
  const answer = async (error?: unknown) => {
    await settle();
    const next = pending.shift();
    if (!next) throw new Error("no call is open");
    next.answer(error);
    await settle();
    return next.payload;
  };
  return { backend, state, answer };
}

describe("core setting writes", () => {
  it("holds quick changes until the one before answers, sends the waiting ones as one, sends again one refused by a running update, and applies every one", async () => {
    const { backend, state, answer } = client({ ipv6: true, "unified-delay": false, "allow-lan": false });
    const writes = new CoreWrites(backend);
    const choices = [{ ipv6: false }, { "unified-delay": true }, { "allow-lan": true }, { ipv6: true }, { "allow-lan": false }];
    const done = [writes.write(choices[0], "core-writes-in-a-row")];
    await settle();
    done.push(...choices.slice(1).map((choice) => writes.write(choice, "core-writes-in-a-row")));
    const last = { ipv6: true, "unified-delay": true, "allow-lan": false };
    expect(writes.requested()).toEqual(last);

    expect(await answer()).toEqual({ ipv6: false });
    // The later choice of the same key stays shown.
    expect(writes.requested()).toEqual(last);
    expect(await answer(RUNNING)).toEqual(last);
    expect(state.reported).toEqual([]);
    expect(state.refresh).toBe(0);
    expect(await answer()).toEqual(last);

    expect(await Promise.all(done)).toEqual([true, true, true, true, true]);
    expect(state.sent).toBe(3);
    expect(state.mostOpen).toBe(1);
    expect(state.stored).toEqual(last);
    expect(state.refresh).toBe(1);
    expect(writes.requested()).toEqual({});
    expect(state.reported).toEqual([]);
  });

  it("a change made while the waiting ones are being sent waits for a write of its own", async () => {
    const { backend, state, answer } = client({ ipv6: true, "allow-lan": false, "unified-delay": false });
    const writes = new CoreWrites(backend);
    const first = writes.write({ ipv6: false }, "core-writes-late");
    await settle();
    const second = writes.write({ "allow-lan": true }, "core-writes-late");
    await answer();
    await settle();
    const third = writes.write({ "unified-delay": true }, "core-writes-late");
    expect(await answer()).toEqual({ "allow-lan": true });
    expect(await answer()).toEqual({ "unified-delay": true });
    expect(await Promise.all([first, second, third])).toEqual([true, true, true]);
    expect(state.stored).toEqual({ ipv6: false, "allow-lan": true, "unified-delay": true });
  });

  it.each([
    ["refused by an update that outlasts every attempt", RUNNING, REFUSED_ATTEMPTS],
    ["failed", FAILED, 1],
  ])("a change %s is reported and its control shows the stored value after the client is read again", async (_name, error, attempts) => {
    const { backend, state, answer } = client({ ipv6: true });
    const writes = new CoreWrites(backend);
    const shown: Record<string, unknown>[] = [];
    writes.subscribe(() => shown.push(writes.requested()));
    const done = writes.write({ ipv6: false }, "core-writes-refused");
    for (let i = 0; i < attempts; i++) await answer(error);
    expect(await done).toBe(false);
    expect(state.sent).toBe(attempts);
    expect(state.reported).toEqual([error]);
    expect(state.refresh).toBe(1);
    expect(state.stored).toEqual({ ipv6: true });
    expect(shown).toEqual([{ ipv6: false }, {}]);
  });

  it("a change that fails while later ones wait is read back at once, and the later ones still apply", async () => {
    const { backend, state, answer } = client({ ipv6: true, "unified-delay": false, "allow-lan": false });
    const writes = new CoreWrites(backend);
    const done = [writes.write({ ipv6: false }, "core-writes-failing")];
    await settle();
    done.push(...[{ "unified-delay": true }, { "allow-lan": true }].map((choice) => writes.write(choice, "core-writes-failing")));
    await answer(FAILED);
    await settle();
    expect(state.reported).toEqual([FAILED]);
    expect(state.refresh).toBe(1);
    expect(writes.requested()).toEqual({ "unified-delay": true, "allow-lan": true });
    expect(await answer()).toEqual({ "unified-delay": true, "allow-lan": true });
    expect(await Promise.all(done)).toEqual([false, true, true]);
    expect(state.refresh).toBe(2);
    expect(state.stored).toEqual({ ipv6: true, "unified-delay": true, "allow-lan": true });
    expect(writes.requested()).toEqual({});
  });

  it("waiting changes that fail together are reported once and read back once", async () => {
    const { backend, state, answer } = client({ ipv6: true, "allow-lan": false, "unified-delay": false });
    const writes = new CoreWrites(backend);
    const done = [writes.write({ ipv6: false }, "core-writes-batch-failing")];
    await settle();
    done.push(writes.write({ "allow-lan": true }, "core-writes-batch-failing"), writes.write({ "unified-delay": true }, "core-writes-batch-failing"));
    await answer();
    await answer(FAILED);
    expect(await Promise.all(done)).toEqual([true, false, false]);
    expect(state.reported).toEqual([FAILED]);
    expect(state.refresh).toBe(1);
    expect(state.stored).toEqual({ ipv6: false, "allow-lan": false, "unified-delay": false });
    expect(writes.requested()).toEqual({});
  });

  it("a change that ends while the last read runs waits for a read of its own", async () => {
    const { backend, state, answer } = client({ ipv6: true, "allow-lan": false });
    const reads: (() => void)[] = [];
    // Each read answers only when the test says so.
    backend.refresh = () => new Promise<void>((resolve) => reads.push(resolve));
    const writes = new CoreWrites(backend);
    const first = writes.write({ ipv6: false }, "core-writes-overlap");
    await answer();
    expect(reads.length).toBe(1);
    const second = writes.write({ "allow-lan": true }, "core-writes-overlap");
    await answer();
    expect(reads.length).toBe(2);
    reads[0]();
    await settle();
    // The first read started before the second change ended: that choice stays shown.
    expect(writes.requested()).toEqual({ "allow-lan": true });
    reads[1]();
    expect(await Promise.all([first, second])).toEqual([true, true]);
    expect(writes.requested()).toEqual({});
    expect(state.stored).toEqual({ ipv6: false, "allow-lan": true });
  });
});
