import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { PendingFailure, RunStateView } from "../bindings/commands";
import { AppStoreReader, appReducer, initialAppState, type AppAction } from "./app-store";
import { applyConnections, CLOSED_CONNECTIONS_CAP, type Connection, type ConnectionsState } from "./core-streams";
import { REFRESH_KEYS, wireEvents, type EventDeps } from "./events";
import { resetNoticesForTest } from "./notice";
import { CATCH_UP_STATUSES, NoticeStatusHandler, type StatusDeps } from "./notice-status";
import { runFlight, setFlightRefresher } from "./single-flight";
import type { EventMessage } from "./transport";
import { currentNotices } from "./notice";
import type { NoticeStatus } from "../bindings/commands";

const running: RunStateView = {
  mode: "Sidecar", service: "notInstalled", serviceUnavailableReason: null, pendingAction: null, sidecarAllowed: true,
  isAdmin: false, opInFlight: false, serviceUsable: false, tunCapable: false, serviceNeedsAttention: false,
};

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe("event wiring", () => {
  let handlers: Map<string, (e: EventMessage<unknown>) => void>;
  let refreshed: string[][];
  let deps: EventDeps;
  let clock = 0;

  beforeEach(() => {
    handlers = new Map();
    refreshed = [];
    clock = 0;
    deps = {
      listen: async (event, handler) => {
        handlers.set(event, handler as (e: EventMessage<unknown>) => void);
        return () => handlers.delete(event);
      },
      refresh: (keys) => refreshed.push([...keys]),
      dispatch: vi.fn(),
      pushRunState: vi.fn(),
      readRunState: vi.fn(async () => running),
      readFailures: vi.fn(async () => undefined),
      refreshSettings: vi.fn(),
      onNotice: vi.fn(async () => undefined),
      forgetCoreStartError: vi.fn(),
      catchUp: vi.fn(async () => undefined),
      now: () => clock,
    };
  });

  const fire = (event: string, payload: unknown = null) => handlers.get(event)!({ event, payload });

  it("refreshes only the keys of each event", async () => {
    wireEvents(deps);
    await vi.waitFor(() => expect(deps.catchUp).toHaveBeenCalled());
    for (const [event, keys] of Object.entries(REFRESH_KEYS)) {
      refreshed = [];
      fire(event);
      expect(refreshed).toEqual([keys]);
    }
    expect(REFRESH_KEYS["kestrin://refresh-proxy-config"]).toEqual(["getProxyView", "getCurrentNodeView"]);
  });

  it("coalesces profile-changed for one uid within 800 ms, not for two uids", async () => {
    wireEvents(deps);
    await vi.waitFor(() => expect(handlers.size).toBe(12));
    fire("profile-changed", "a");
    clock = 500;
    fire("profile-changed", "a");
    expect(refreshed).toEqual([["getProfiles"]]);
    clock = 1000;
    fire("profile-changed", "b");
    expect(refreshed.length).toBe(2);
  });

  it("catches up once after every listener is registered and unsubscribes late registrations", async () => {
    const gate = deferred<void>();
    const late: string[] = [];
    deps.listen = async (event) => {
      await gate.promise;
      return () => late.push(event);
    };
    const dispose = wireEvents(deps);
    dispose();
    gate.resolve();
    await vi.waitFor(() => expect(late.length).toBe(12));
    expect(deps.catchUp).not.toHaveBeenCalled();
  });

  it("stores pushed run states and forgets the core start error when running", async () => {
    wireEvents(deps);
    await vi.waitFor(() => expect(handlers.size).toBe(12));
    fire("kestrin://run-state-changed", running);
    expect(deps.pushRunState).toHaveBeenCalledWith(running);
    expect(deps.forgetCoreStartError).toHaveBeenCalledTimes(1);
    fire("kestrin://run-state-changed", { ...running, mode: "NotRunning" });
    expect(deps.forgetCoreStartError).toHaveBeenCalledTimes(1);
    fire("profile-update-completed", { uid: "p1" });
    expect(deps.dispatch).toHaveBeenCalledWith({ type: "profileUpdate/completed", uid: "p1" });
    expect(refreshed.at(-1)).toEqual(["getProfiles"]);
  });
});

describe("app store", () => {
  it("a run-state read answered after a pushed state never wins", async () => {
    let state = initialAppState;
    const dispatch = (a: AppAction) => (state = appReducer(state, a));
    const answer = deferred<RunStateView>();
    const reader = new AppStoreReader(
      { getRuntimeState: () => answer.promise, getPendingFailures: async () => [], getSidecarFailure: async () => ({ revision: 0, detail: null }) },
      dispatch,
    );
    const read = reader.readRunState();
    reader.pushRunState({ ...running, mode: "Service" });
    answer.resolve({ ...running, mode: "NotRunning" });
    await read;
    expect(state.runState?.mode).toBe("Service");
  });

  it("keeps identical records and ignores older sidecar revisions", () => {
    const failure: PendingFailure = { code: "X", detail: "d", operation: "systemProxyEnable", sequence: 3 };
    const a = appReducer(initialAppState, { type: "pendingFailures/loaded", failures: [failure] });
    expect(appReducer(a, { type: "pendingFailures/loaded", failures: [{ ...failure }] })).toBe(a);
    const b = appReducer(a, { type: "sidecarFailure/loaded", snapshot: { revision: 5, detail: "x" } });
    expect(appReducer(b, { type: "sidecarFailure/loaded", snapshot: { revision: 4, detail: null } })).toBe(b);
    const c = appReducer(b, { type: "runState/loaded", runState: running });
    expect(appReducer(c, { type: "runState/loaded", runState: { ...running } })).toBe(c);
  });
});

describe("single-flight runner", () => {
  beforeEach(() => resetNoticesForTest());

  it("serialises calls with one id and starts the second after the first ended", async () => {
    const order: string[] = [];
    const first = deferred<string>();
    const a = runFlight("patch-kestrin-config", async () => {
      order.push("a start");
      const v = await first.promise;
      order.push("a end");
      return v;
    });
    const b = runFlight("patch-kestrin-config", async () => {
      order.push("b start");
      return "b";
    });
    await Promise.resolve();
    first.resolve("a");
    await Promise.all([a, b]);
    expect(order).toEqual(["a start", "a end", "b start"]);
  });

  it("a busy result is not ok, refreshes nothing and shows nothing", async () => {
    const refreshed: string[][] = [];
    setFlightRefresher(async (keys) => refreshed.push([...keys]));
    const onFulfilled = vi.fn();
    const result = await runFlight("x", async () => ({ status: "busy" }), {
      onFulfilled, revalidate: ["getProfiles"], successNotice: "shared.actions.save",
    });
    expect(result.ok).toBe(false);
    expect(onFulfilled).not.toHaveBeenCalled();
    expect(refreshed).toEqual([]);
    expect(currentNotices()).toEqual([]);
  });

  it("a failure shows an error notice and reaches the caller", async () => {
    await expect(runFlight("y", async () => Promise.reject({ code: "PROFILE_SWITCH_FAILED", detail: "boom" }))).rejects.toMatchObject({ detail: "boom" });
    expect(currentNotices().map((n) => n.code)).toEqual(["PROFILE_SWITCH_FAILED"]);
  });
});

describe("notice statuses", () => {
  let shown: unknown[][];
  let deps: StatusDeps;
  let navigated: string[];
  beforeEach(() => {
    shown = [];
    navigated = [];
    deps = {
      navigate: (p) => navigated.push(p),
      notice: (...args) => shown.push(args) && 0,
      replaceOwnerNotice: (c) => shown.push(["owner", c]),
      openPrivilegeDialog: (r) => shown.push(["dialog", r]),
      windowShown: async () => true,
      getCoreStartupError: async () => null,
      takeServiceRepairNotice: async () => false,
      takeServiceOwnerNotice: async () => null,
      takeServiceFallbackNotice: async () => null,
      takeDnsOverrideNotice: async () => false,
      takeDiscardedKeysNotice: async () => null,
    };
  });

  it("import_sub_url::ok opens /profile with the success text", async () => {
    await new NoticeStatusHandler(deps).handle("import_sub_url::ok", "");
    expect(navigated).toEqual(["/profile"]);
    expect(shown).toEqual([["success", "shared.feedback.notifications.importSubscriptionSuccess"]]);
  });

  it("mixed_port::fallback names both ports", async () => {
    await new NoticeStatusHandler(deps).handle("mixed_port::fallback", "7897,7898");
    expect(shown).toEqual([["info", "settings.modals.clashPort.messages.automaticFallback", { oldPort: "7897", newPort: "7898" }]]);
  });

  it("the start catch-up shows nothing when nothing is pending", async () => {
    const handler = new NoticeStatusHandler(deps);
    for (const status of CATCH_UP_STATUSES) await handler.handle(status, "");
    expect(shown).toEqual([]);
  });

  it("every status is handled and an unknown one is logged", async () => {
    const statuses: NoticeStatus[] = [
      "import_sub_url::ok", "import_sub_url::error", "set_config::error", "core_start::error", "service_core::repair_required",
      "service_core::app_data_not_owned", "service_core::sidecar_fallback", "dns_override::auto_disabled", "enhance::discarded_keys",
      "tun_mode::auto_disabled", "tun_mode::auto_disable_failed", "app_restart::core_stop_failed", "app_quit::core_stop_failed",
      "update_with_clash_proxy", "update_failed_even_with_clash", "reactivate_profiles::error", "update_failed",
      "config_validate::boot_error", "config_validate::error", "config_validate::process_terminated", "config_validate::script_error",
      "config_validate::script_syntax_error", "config_validate::script_missing_main", "config_validate::file_not_found",
      "config_validate::yaml_syntax_error", "config_validate::yaml_read_error", "config_validate::yaml_mapping_error",
      "config_validate::merge_syntax_error", "config_validate::merge_mapping_error", "config_core::change_success",
      "config_core::change_error", "mixed_port::fallback", "mixed_port::fallback_error",
    ];
    expect(new Set(statuses).size).toBe(33);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const handler = new NoticeStatusHandler(deps);
    for (const status of statuses) await handler.handle(status, "m");
    expect(warn).not.toHaveBeenCalled();
    await handler.handle("brand_new::status", "m");
    expect(warn).toHaveBeenCalledWith("未处理的通知状态: brand_new::status");
    warn.mockRestore();
  });

  it("a core start error shows once per kind and detail, and an older answer loses", async () => {
    const answers = [deferred<null | { kind: "startFailed"; detail: string }>(), deferred<null | { kind: "startFailed"; detail: string }>()];
    let call = 0;
    deps.getCoreStartupError = () => answers[call++].promise;
    const handler = new NoticeStatusHandler(deps);
    const first = handler.handle("core_start::error", "");
    const second = handler.handle("core_start::error", "");
    answers[1].resolve({ kind: "startFailed", detail: "port busy" });
    await second;
    answers[0].resolve({ kind: "startFailed", detail: "older" });
    await first;
    expect(shown).toEqual([["error", "settings.feedback.errors.clash.startFailed", "port busy"]]);
    deps.getCoreStartupError = async () => ({ kind: "startFailed", detail: "port busy" });
    await handler.handle("core_start::error", "");
    expect(shown.length).toBe(1);
  });

  it("fallback kinds: coreRejected warns with the reason, notAutoStarted opens the dialog", async () => {
    deps.takeServiceFallbackNotice = async () => ({ kind: "coreRejected", reason: "signature" });
    await new NoticeStatusHandler(deps).handle("service_core::sidecar_fallback", "");
    deps.takeServiceFallbackNotice = async () => ({ kind: "notAutoStarted" });
    await new NoticeStatusHandler(deps).handle("service_core::sidecar_fallback", "");
    expect(shown).toEqual([
      ["warning", "settings.feedback.notifications.clashService.permissionFallback", 0, { reason: "signature" }],
      ["dialog", { reason: "serviceNotAutoStarted" }],
    ]);
  });
});

describe("closed connections", () => {
  const conn = (id: string): Connection => ({
    id, upload: 0, download: 0, start: "", rule: "", rulePayload: "", chains: [], curUpload: 0, curDownload: 0,
    metadata: { network: "", type: "", host: "", sourceIP: "", sourcePort: "", destinationPort: "", destinationIP: "", remoteDestination: "", process: "", processPath: "" },
  });

  it("keeps at most 500, dropping the oldest", () => {
    const state: ConnectionsState = {
      uploadTotal: 0, downloadTotal: 0,
      activeConnections: ["a", "b", "c", "d", "e"].map(conn),
      closedConnections: Array.from({ length: 498 }, (_, i) => conn(`old${i}`)),
    };
    const next = applyConnections(state, { connections: [] });
    expect(next.closedConnections.length).toBe(CLOSED_CONNECTIONS_CAP);
    expect(next.closedConnections.slice(0, 2).map((c) => c.id)).toEqual(["old3", "old4"]);
    expect(next.closedConnections.slice(-5).map((c) => c.id)).toEqual(["a", "b", "c", "d", "e"]);
  });

  it("computes per-snapshot deltas and keeps unchanged records", () => {
    const first = applyConnections({ uploadTotal: 0, downloadTotal: 0, activeConnections: [], closedConnections: [] }, {
      connections: [{ id: "x", upload: 10, download: 20, metadata: { host: "h" } }],
    });
    expect(first.activeConnections[0]).toMatchObject({ curUpload: 0, curDownload: 0, metadata: { host: "h", process: "" } });
    const second = applyConnections(first, { connections: [{ id: "x", upload: 15, download: 20, metadata: { host: "h" } }] });
    expect(second.activeConnections[0]).toMatchObject({ curUpload: 5, curDownload: 0 });
    const idle = applyConnections(first, { connections: [{ id: "x", upload: 10, download: 20, metadata: { host: "h" } }] });
    expect(idle.activeConnections[0]).toBe(first.activeConnections[0]);
    const ended = applyConnections(second, { connections: [] });
    expect(ended.closedConnections[0]).toMatchObject({ id: "x", upload: 15, curUpload: 0, curDownload: 0 });
  });
});

afterEach(() => vi.restoreAllMocks());
