import { afterEach, beforeEach, describe, expect, it } from "vitest";

import type { ProxyViewV1 } from "../bindings/commands";
import { proxyViewReader } from "./cmds";

// A scripted page bridge answering get_proxy_view_if_changed as the client
// does: the fingerprint of the core's current view, and the view, parsed
// afresh as the webview would, unless the page named that fingerprint.
let core: ProxyViewV1;
let known: (string | null)[];

const view = (now: string, schemaVersion = 1): ProxyViewV1 => ({
  schemaVersion,
  orderSource: "fallback",
  providerState: "ready",
  global: null,
  direct: null,
  groups: [
    { name: "Pick", type: "Selector", now, history: [], members: [], udp: true, xudp: false, tfo: false, mptcp: false, smux: false },
  ],
  records: {},
  standalone: [],
  providers: [],
});

beforeEach(() => {
  core = view("one");
  known = [];
  (globalThis as unknown as { window: unknown }).window = {
    __QUENOR_IPC__: {
      async invoke(cmd: string, args: { known: string | null }) {
        if (cmd !== "get_proxy_view_if_changed") throw new Error(`unexpected command ${cmd}`);
        known.push(args.known);
        const text = JSON.stringify(core);
        const fingerprint = `fp:${text}`;
        return { fingerprint, view: args.known === fingerprint ? null : JSON.parse(text) };
      },
    },
  };
});

afterEach(() => {
  delete (globalThis as unknown as { window?: unknown }).window;
});

describe("proxy view reader", () => {
  it("gives back the very view it holds while the client answers it unchanged", async () => {
    const read = proxyViewReader();
    const first = await read();
    expect(first).toEqual(view("one"));
    expect(await read()).toBe(first);
    expect(await read()).toBe(first);
    const fingerprint = `fp:${JSON.stringify(view("one"))}`;
    expect(known).toEqual([null, fingerprint, fingerprint]);
  });

  it("replaces the view it holds with a changed one and names the new one next", async () => {
    const read = proxyViewReader();
    const first = await read();
    core = view("two");
    const second = await read();
    expect(second).not.toBe(first);
    expect(second).toEqual(view("two"));
    expect(await read()).toBe(second);
    expect(known).toEqual([null, `fp:${JSON.stringify(view("one"))}`, `fp:${JSON.stringify(view("two"))}`]);
  });

  it("refuses a view of another schema and keeps naming the one it holds", async () => {
    const read = proxyViewReader();
    const first = await read();
    core = view("two", 2);
    await expect(read()).rejects.toThrow("Unsupported proxy view schema: 2");
    core = view("one");
    expect(await read()).toBe(first);
    expect(known[2]).toBe(`fp:${JSON.stringify(view("one"))}`);
  });
});
