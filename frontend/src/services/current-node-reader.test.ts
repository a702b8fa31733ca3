import { afterEach, beforeEach, describe, expect, it } from "vitest";

import type { ProxyGroupView, ProxyViewV1 } from "../bindings/commands";
import { currentNodeReader, readOpenLevel } from "./cmds";

// A scripted page bridge answering get_current_node_view as the client does:
// the chain from the group asked, each level with its current member alone
// but the open one with all of them, its fingerprint, and the card parsed
// afresh as the webview would, unless the page named that fingerprint.
type Asked = { group: string | null; open: string | null; known: string | null };
let now: string;
let asked: Asked[];

const caps = { udp: true, xudp: false, tfo: false, mptcp: false, smux: false };
const node = (name: string) => ({ kind: "node" as const, name, recordId: `c:${name}` });
const group = (name: string, current: string, members: ProxyGroupView["members"]): ProxyGroupView => ({ name, type: "Selector", now: current, history: [], members, ...caps });

function card(chainFrom: string | null, open: string | null): ProxyViewV1 {
  const all = [node("one"), node("two")];
  const members = open === "Pick" ? all : all.filter((m) => m.name === now);
  const groups = [group("Pick", now, chainFrom === "Pick" ? members : [])];
  const records = Object.fromEntries(groups.flatMap((g) => g.members).map((m) => [`c:${m.name}`, { name: m.name } as ProxyViewV1["records"][string]]));
  return { schemaVersion: 1, orderSource: "runtime", providerState: "ready", global: null, direct: null, groups, records, standalone: [], providers: [] };
}

beforeEach(() => {
  now = "one";
  asked = [];
  (globalThis as unknown as { window: unknown }).window = {
    __QUENOR_IPC__: {
      async invoke(cmd: string, args: Asked) {
        if (cmd !== "get_current_node_view") throw new Error(`unexpected command ${cmd}`);
        asked.push(args);
        const text = JSON.stringify(card(args.group, args.open));
        const fingerprint = `fp:${text}`;
        return { fingerprint, view: args.known === fingerprint ? null : JSON.parse(text) };
      },
    },
  };
});

afterEach(() => {
  delete (globalThis as unknown as { window?: unknown }).window;
});

const fp = (group: string | null, open: string | null = null) => `fp:${JSON.stringify(card(group, open))}`;
const memberNames = (view: ProxyViewV1) => view.groups[0].members.map((m) => m.name);

describe("current node card reader", () => {
  it("answers the chain with each level's current member alone", async () => {
    const view = await currentNodeReader()("Pick");
    expect(memberNames(view)).toEqual(["one"]);
    expect(Object.keys(view.records)).toEqual(["c:one"]);
    expect(asked).toEqual([{ group: "Pick", open: null, known: null }]);
  });

  it("gives back the very card it holds while the client answers it unchanged", async () => {
    const read = currentNodeReader();
    const first = await read("Pick");
    expect(await read("Pick")).toBe(first);
    expect(await read("Pick")).toBe(first);
    expect(asked.map((a) => a.known)).toEqual([null, fp("Pick"), fp("Pick")]);
  });

  it("takes a changed card and names it next", async () => {
    const read = currentNodeReader();
    const first = await read("Pick");
    const before = fp("Pick");
    now = "two";
    const second = await read("Pick");
    expect(second).not.toBe(first);
    expect(memberNames(second)).toEqual(["two"]);
    expect(await read("Pick")).toBe(second);
    expect(asked.map((a) => a.known)).toEqual([null, before, fp("Pick")]);
  });

  it("names no card of another group", async () => {
    const read = currentNodeReader();
    await read("Pick");
    await read(null);
    expect(asked.map((a) => [a.group, a.known])).toEqual([["Pick", null], [null, null]]);
  });

  it("reads every member of a level as its selector opens, naming no card", async () => {
    const view = await readOpenLevel("Pick", "Pick");
    expect(memberNames(view)).toEqual(["one", "two"]);
    expect(Object.keys(view.records)).toEqual(["c:one", "c:two"]);
    expect(asked).toEqual([{ group: "Pick", open: "Pick", known: null }]);
  });
});
