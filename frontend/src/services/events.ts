// The client's events and which cache keys or store actions each one drives.
import type { KestrinEventPayloads, ProfileUpdatePayload, RunStateView } from "../bindings/commands";
import type { AppAction } from "./app-store";
import type { EventMessage, UnlistenFn } from "./transport";

export const REFRESH_KEYS: Record<string, readonly string[]> = {
  "kestrin://refresh-clash-config": [
    "getProxyView", "getCurrentNodeView", "getVersion", "getClashConfig", "getClashInfo", "getClashMode", "getRuntimeSummary", "getRules", "getRuleProviders",
  ],
  "kestrin://refresh-kestrin-config": ["getKestrinConfig", "getSystemProxy", "getAutoProxy"],
  "kestrin://refresh-profiles": ["getProfiles"],
  "kestrin://refresh-proxy-config": ["getProxyView", "getCurrentNodeView"],
};

export const PROFILE_CHANGED_WINDOW_MS = 800;

export type EventDeps = {
  listen: <T>(event: string, handler: (e: EventMessage<T>) => void) => Promise<UnlistenFn>;
  refresh: (keys: readonly string[]) => void;
  dispatch: (action: AppAction) => void;
  pushRunState: (state: RunStateView) => void;
  readRunState: () => Promise<unknown>;
  readFailures: () => Promise<void>;
  refreshSettings: () => void;
  onNotice: (status: string, message: string) => Promise<void>;
  forgetCoreStartError: () => void;
  catchUp: () => Promise<void>;
  now?: () => number;
};

type Payload<K extends keyof KestrinEventPayloads> = KestrinEventPayloads[K];

// Subscribes every listener; the returned function removes them, also those
// whose registration completes later.
export function wireEvents(deps: EventDeps): () => void {
  const now = deps.now ?? (() => Date.now());
  let disposed = false;
  const unlisteners: UnlistenFn[] = [];
  let lastProfile: { uid: string; at: number } | undefined;

  const handlers: Record<string, (payload: unknown) => void> = {};
  for (const [event, keys] of Object.entries(REFRESH_KEYS)) handlers[event] = () => deps.refresh(keys);
  handlers["kestrin://notice-message"] = (payload) => {
    const [status, message] = payload as Payload<"kestrin://notice-message">;
    deps.onNotice(status, message ?? "").catch((error) => console.error("[通知处理] 失败:", error));
  };
  handlers["profile-changed"] = (payload) => {
    const uid = payload as string;
    const at = now();
    const repeated = lastProfile && lastProfile.uid === uid && at - lastProfile.at < PROFILE_CHANGED_WINDOW_MS;
    lastProfile = { uid, at };
    if (!repeated) deps.refresh(["getProfiles"]);
  };
  handlers["kestrin://timer-updated"] = (payload) => deps.dispatch({ type: "profileUpdate/timerTick", uid: payload as string });
  handlers["profile-update-started"] = (payload) =>
    deps.dispatch({ type: "profileUpdate/started", uid: (payload as ProfileUpdatePayload).uid });
  handlers["profile-update-completed"] = (payload) => {
    deps.dispatch({ type: "profileUpdate/completed", uid: (payload as ProfileUpdatePayload).uid });
    deps.refresh(["getProfiles"]);
  };
  handlers["kestrin://run-state-changed"] = (payload) => {
    const state = payload as RunStateView;
    deps.pushRunState(state);
    if (state.mode !== "NotRunning") deps.forgetCoreStartError();
  };
  handlers["kestrin://pending-failures-changed"] = () => void deps.readFailures();
  handlers["kestrin://test-all"] = () => deps.dispatch({ type: "testAll/requested" });

  const registrations = Object.entries(handlers).map(([event, handler]) =>
    deps.listen<unknown>(event, (e) => handler(e.payload)).then((unlisten) => {
      if (disposed) unlisten();
      else unlisteners.push(unlisten);
    }),
  );
  Promise.all(registrations)
    .then(async () => {
      if (disposed) return;
      deps.readRunState().catch(() => undefined);
      deps.refreshSettings();
      void deps.readFailures();
      await deps.catchUp();
    })
    .catch((error) => console.error("[通知处理] 失败:", error));

  return () => {
    disposed = true;
    for (const unlisten of unlisteners.splice(0)) unlisten();
  };
}
