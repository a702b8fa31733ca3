// A recorded stand-in for the page bridge, for client states the live client
// cannot reach yet. Every answer is typed by the generated bindings; each
// recording names the client behaviour it replaces.
import type { IKestrin, IProfiles, PendingFailure, RunStateView, SidecarFailureSnapshot } from "../../src/bindings/commands";

export type Recording = {
  // Replaces get_kestrin_config / patch_kestrin_config of a client holding these settings.
  settings: Partial<IKestrin>;
  // Replaces a client whose settings write fails (patch_kestrin_config rejecting).
  patchFails?: boolean;
  // Replaces the run-state model of a client whose core runs as sidecar.
  runState: RunStateView;
  // Replaces the pending-failure table and sidecar slot of a client with system-proxy failures.
  pendingFailures: PendingFailure[];
  sidecarFailure: SidecarFailureSnapshot;
  // Replaces the clipboard stand-in of the test carrier.
  clipboard?: string;
  // Replaces a profile list with many remote profiles, which update-all needs.
  profiles?: IProfiles;
  // Replaces update_profile against slow subscription servers: each update takes this long.
  updateDelayMs?: number;
  // Replaces the test carrier's window model.
  window: { visible: boolean; minimized: boolean; maximized: boolean; decorated: boolean; theme: "light" | "dark" };
};

type Call = { cmd: string; args: Record<string, unknown> };
type Handler = (e: { event: string; payload: unknown }) => void;

export function installRecordedBackend(recording: Recording): void {
  const calls: Call[] = [];
  const handlers = new Map<string, Set<Handler>>();
  let settings = { ...recording.settings };
  let nextChannel = 1;
  const updates = { running: 0, peak: 0, done: 0 };

  const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
    get_kestrin_config: () => settings,
    patch_kestrin_config: (args) => {
      if (recording.patchFails) throw { code: "CLASH_CONFIG_UPDATE_FAILED", detail: "settings file is read-only" };
      settings = { ...settings, ...(args.payload as Partial<IKestrin>) };
      return null;
    },
    get_runtime_state: () => recording.runState,
    get_pending_failures: () => recording.pendingFailures,
    get_sidecar_failure: () => recording.sidecarFailure,
    get_core_startup_error: () => null,
    take_service_repair_notice: () => false,
    take_service_owner_notice: () => null,
    take_service_fallback_notice: () => null,
    take_dns_override_notice: () => false,
    take_discarded_keys_notice: () => null,
    get_profiles: () => recording.profiles ?? { current: null, items: [] },
    get_runtime_logs: () => ({}),
    update_profile: async () => {
      updates.running += 1;
      updates.peak = Math.max(updates.peak, updates.running);
      await new Promise((r) => setTimeout(r, recording.updateDelayMs ?? 0));
      updates.running -= 1;
      updates.done += 1;
      return null;
    },
    "plugin:window|is_visible": () => recording.window.visible,
    "plugin:window|is_minimized": () => recording.window.minimized,
    "plugin:window|is_maximized": () => recording.window.maximized,
    "plugin:window|is_decorated": () => recording.window.decorated,
    "plugin:window|theme": () => recording.window.theme,
    "plugin:window|set_theme": () => null,
    "plugin:clipboard-manager|write_text": () => null,
    "plugin:clipboard-manager|read_text": () => recording.clipboard ?? "",
  };

  const fire = (event: string, payload: unknown) => {
    for (const handler of handlers.get(event) ?? []) handler({ event, payload });
  };

  class Channel<T> {
    readonly id = nextChannel++;
    constructor(public onmessage?: (m: T) => void) {}
    toJSON(): string {
      return `__CHANNEL__:${this.id}`;
    }
  }

  window.__QUENOR_IPC__ = {
    carrier: "websocket",
    async invoke(cmd: string, args?: object) {
      const record = { cmd, args: (args ?? {}) as Record<string, unknown> };
      calls.push(JSON.parse(JSON.stringify(record)));
      const answer = answers[cmd];
      if (!answer) throw { code: "UNKNOWN_COMMAND", detail: `unknown command ${cmd}` };
      return answer(record.args);
    },
    Channel: Channel as never,
    async listen(event: string, handler: Handler) {
      const set = handlers.get(event) ?? new Set();
      set.add(handler);
      handlers.set(event, set);
      return () => set.delete(handler);
    },
    async emit(event: string, payload?: unknown) {
      fire(event, payload ?? null);
    },
  };
  (window as unknown as { __recorded: unknown }).__recorded = {
    calls,
    fire,
    updates,
    setWindow: (patch: Partial<Recording["window"]>) => Object.assign(recording.window, patch),
    setPendingFailures: (list: PendingFailure[]) => (recording.pendingFailures = list),
  };
}
