import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { connectionsFeed, LogStream, SharedStream, trafficSpec, type Traffic } from "./core-streams";

// A scripted page bridge: the streams' ownership rules are the front end's own,
// whatever answers the stream commands.
type Opened = { id: number; send: (m: unknown) => void };
let opened: Opened[];
let closed: number[];
let failNext: string[];

beforeEach(() => {
  vi.useFakeTimers();
  opened = [];
  closed = [];
  failNext = [];
  let nextId = 1;
  (globalThis as unknown as { window: unknown }).window = {
    __QUENOR_IPC__: {
      carrier: "websocket",
      Channel: class {
        constructor(public onmessage?: (m: unknown) => void) {}
        toJSON() {
          return "__CHANNEL__:1";
        }
      },
      async invoke(cmd: string, args: { onMessage?: { onmessage?: (m: unknown) => void }; id?: number }) {
        if (cmd === "plugin:mihomo|ws_disconnect") {
          closed.push(args.id!);
          return null;
        }
        const failure = failNext.shift();
        if (failure) throw failure;
        const id = nextId++;
        opened.push({ id, send: (m) => args.onMessage?.onmessage?.(m) });
        return id;
      },
    },
  };
});

afterEach(() => {
  vi.useRealTimers();
  delete (globalThis as unknown as { window?: unknown }).window;
});

const traffic = (up: number): Traffic => ({ up, down: 0, upTotal: 0, downTotal: 0 });

describe("shared core stream", () => {
  it("two subscribers share one socket, closed only when both left", async () => {
    const stored: Traffic[] = [];
    const stream = new SharedStream(trafficSpec, (v) => stored.push(v));
    const first = vi.fn();
    const leaveFirst = stream.subscribe(first);
    const leaveSecond = stream.subscribe(vi.fn());
    await vi.advanceTimersByTimeAsync(0);
    expect(opened.length).toBe(1);
    opened[0].send(traffic(5));
    expect(stored.at(-1)).toEqual(traffic(5));
    expect(first).toHaveBeenCalledWith(traffic(5));
    leaveFirst();
    expect(closed).toEqual([]);
    leaveSecond();
    expect(closed).toEqual([1]);
  });

  it("reopens about a second after a failed open or a Websocket error, not after other texts", async () => {
    failNext = ["Websocket error: The WebSocket handshake was declined by the remote peer"];
    const stream = new SharedStream(trafficSpec, () => undefined);
    const leave = stream.subscribe(vi.fn());
    await vi.advanceTimersByTimeAsync(900);
    expect(opened.length).toBe(0);
    await vi.advanceTimersByTimeAsync(200);
    expect(opened.length).toBe(1);
    opened[0].send("plugin notice: slow reader");
    await vi.advanceTimersByTimeAsync(1500);
    expect(opened.length).toBe(1);
    opened[0].send("Websocket error: connection reset");
    expect(closed).toEqual([1]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(opened.length).toBe(2);
    leave();
    expect(closed).toEqual([1, 2]);
  });

  it("throttles to 200 ms keeping the newest and drops repeats within 50 ms", async () => {
    const stored: number[] = [];
    const stream = new SharedStream(trafficSpec, (v) => stored.push(v.up));
    stream.subscribe(vi.fn());
    await vi.advanceTimersByTimeAsync(0);
    const send = opened[0].send;
    send(traffic(1));
    send(traffic(1));
    send(traffic(2));
    send(traffic(3));
    expect(stored).toEqual([1]);
    await vi.advanceTimersByTimeAsync(200);
    expect(stored).toEqual([1, 3]);
  });
});

describe("log stream", () => {
  it("INFO to ERROR reopens at ERROR with a new fill and keeps only error entries", async () => {
    const fills: string[] = [];
    let stored: { time: string; type: string; payload: string }[] = [];
    const stream = new LogStream(
      {
        fill: async () => {
          fills.push("fill");
          return [
            { time: "t", type: "info", payload: "buffered info" },
            { time: "t", type: "error", payload: "buffered error" },
          ];
        },
        stamp: () => "12-27 00:00:00",
      },
      (entries) => (stored = entries),
    );
    const levels: unknown[] = [];
    const invoke = (globalThis as any).window.__QUENOR_IPC__.invoke;
    (globalThis as any).window.__QUENOR_IPC__.invoke = (cmd: string, args: any) => {
      if (cmd === "plugin:mihomo|ws_logs") levels.push(args.level);
      return invoke(cmd, args);
    };
    stream.start("info");
    await vi.advanceTimersByTimeAsync(0);
    expect(stored.map((e) => e.payload)).toEqual(["buffered info", "buffered error"]);
    opened[0].send({ type: "debug", payload: "dropped" });
    opened[0].send({ type: "warning", payload: "kept" });
    await vi.advanceTimersByTimeAsync(50);
    expect(stored.map((e) => [e.time, e.payload]).at(-1)).toEqual(["12-27 00:00:00", "kept"]);

    stream.clear();
    stream.start("ERROR");
    await vi.advanceTimersByTimeAsync(0);
    expect(levels).toEqual(["INFO", "ERROR"]);
    expect(closed).toEqual([opened[0].id]);
    expect(fills.length).toBe(2);
    expect(stored.map((e) => e.payload)).toEqual(["buffered error"]);
    opened[1].send({ type: "info", payload: "no" });
    opened[1].send({ type: "error", payload: "yes" });
    await vi.advanceTimersByTimeAsync(50);
    expect(stored.map((e) => e.type)).toEqual(["error", "error"]);
    stream.stop();
  });

  it("a fill answered after the stream's first lines is dropped, so no line shows twice", async () => {
    let stored: { payload: string }[] = [];
    let answer: (lines: { time: string; type: string; payload: string }[]) => void = () => undefined;
    const stream = new LogStream({ fill: () => new Promise((r) => (answer = r)), stamp: () => "s" }, (e) => (stored = e));
    stream.start("INFO");
    await vi.advanceTimersByTimeAsync(0);
    opened[0].send({ type: "info", payload: "both" });
    answer([{ time: "t", type: "info", payload: "both" }]);
    await vi.advanceTimersByTimeAsync(50);
    expect(stored.map((e) => e.payload)).toEqual(["both"]);
    stream.stop();
  });

  it("a pause drops the lines on their way and a resume shows only lines received after it", async () => {
    let fills = 0;
    let stored: { payload: string }[] = [];
    const stream = new LogStream(
      {
        fill: async () => {
          fills += 1;
          return [{ time: "t", type: "info", payload: "buffered" }];
        },
        stamp: () => "s",
      },
      (e) => (stored = e),
    );
    stream.start("INFO");
    await vi.advanceTimersByTimeAsync(0);
    opened[0].send({ type: "info", payload: "before" });
    stream.stop();
    opened[0].send({ type: "info", payload: "after the pause" });
    await vi.advanceTimersByTimeAsync(50);
    expect(stored.map((e) => e.payload)).toEqual(["buffered"]);

    stream.clear();
    stream.fromNowOn();
    stream.start("INFO");
    await vi.advanceTimersByTimeAsync(0);
    opened[1].send({ type: "info", payload: "after the resume" });
    await vi.advanceTimersByTimeAsync(50);
    expect(fills).toBe(1);
    expect(stored.map((e) => e.payload)).toEqual(["after the resume"]);
    stream.stop();
  });

  it("keeps the newest 1000 entries", async () => {
    let stored: unknown[] = [];
    const stream = new LogStream({ fill: async () => [], stamp: () => "s" }, (e) => (stored = e));
    stream.start("DEBUG");
    await vi.advanceTimersByTimeAsync(0);
    for (let i = 0; i < 1200; i++) opened[0].send({ type: "info", payload: String(i) });
    await vi.advanceTimersByTimeAsync(50);
    expect(stored.length).toBe(1000);
    expect((stored[0] as { payload: string }).payload).toBe("200");
    stream.stop();
  });
});

describe("connections feed", () => {
  it("applies the first message at once and the newest of a burst 500 ms later", async () => {
    const states: number[] = [];
    const feed = connectionsFeed((s) => states.push(s.activeConnections.length));
    const leave = feed.subscribe(() => undefined);
    await vi.advanceTimersByTimeAsync(0);
    const conn = (n: number) => ({ connections: Array.from({ length: n }, (_, i) => ({ id: `c${i}` })) });
    opened[0].send(conn(1));
    opened[0].send(conn(2));
    opened[0].send(conn(3));
    expect(states).toEqual([1]);
    await vi.advanceTimersByTimeAsync(500);
    expect(states).toEqual([1, 3]);
    leave();
    expect(feed.current().activeConnections.length).toBe(3);
  });
});
