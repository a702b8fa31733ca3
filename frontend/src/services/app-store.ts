// One store per document for the client's run state and failure records.
import type { PendingFailure, RunStateView, SidecarFailureSnapshot } from "../bindings/commands";

export type AppState = {
  runState: RunStateView | null;
  pendingFailures: PendingFailure[];
  sidecarFailure: SidecarFailureSnapshot | null;
  profileUpdates: { loading: ReadonlySet<string>; updateRevisions: Record<string, number>; timerRevisions: Record<string, number> };
  testAllCounter: number;
};

export type AppAction =
  | { type: "runState/loaded"; runState: RunStateView }
  | { type: "pendingFailures/loaded"; failures: PendingFailure[] }
  | { type: "sidecarFailure/loaded"; snapshot: SidecarFailureSnapshot }
  | { type: "profileUpdate/started"; uid: string }
  | { type: "profileUpdate/completed"; uid: string }
  | { type: "profileUpdate/timerTick"; uid: string }
  | { type: "profileLoading/set"; uids: readonly string[]; loading: boolean }
  | { type: "testAll/requested" };

export const initialAppState: AppState = {
  runState: null,
  pendingFailures: [],
  sidecarFailure: null,
  profileUpdates: { loading: new Set(), updateRevisions: {}, timerRevisions: {} },
  testAllCounter: 0,
};

function sameRunState(a: RunStateView | null, b: RunStateView): boolean {
  if (!a) return false;
  return (Object.keys(b) as (keyof RunStateView)[]).every((k) => a[k] === b[k]);
}

function sameFailures(a: PendingFailure[], b: PendingFailure[]): boolean {
  return (
    a.length === b.length &&
    a.every((f, i) => f.code === b[i].code && f.detail === b[i].detail && f.operation === b[i].operation && f.sequence === b[i].sequence)
  );
}

function bump(map: Record<string, number>, uid: string): Record<string, number> {
  return { ...map, [uid]: (map[uid] ?? 0) + 1 };
}

export function appReducer(state: AppState, action: AppAction): AppState {
  const updates = state.profileUpdates;
  switch (action.type) {
    case "runState/loaded":
      return sameRunState(state.runState, action.runState) ? state : { ...state, runState: action.runState };
    case "pendingFailures/loaded":
      return sameFailures(state.pendingFailures, action.failures) ? state : { ...state, pendingFailures: action.failures };
    case "sidecarFailure/loaded":
      if (state.sidecarFailure && state.sidecarFailure.revision >= action.snapshot.revision) return state;
      return { ...state, sidecarFailure: action.snapshot };
    case "profileUpdate/started": {
      const loading = new Set(updates.loading).add(action.uid);
      return { ...state, profileUpdates: { ...updates, loading } };
    }
    case "profileUpdate/completed": {
      const loading = new Set(updates.loading);
      loading.delete(action.uid);
      return { ...state, profileUpdates: { ...updates, loading, updateRevisions: bump(updates.updateRevisions, action.uid) } };
    }
    case "profileUpdate/timerTick":
      return { ...state, profileUpdates: { ...updates, timerRevisions: bump(updates.timerRevisions, action.uid) } };
    case "profileLoading/set": {
      const loading = new Set(updates.loading);
      for (const uid of action.uids) {
        if (action.loading) loading.add(uid);
        else loading.delete(uid);
      }
      return { ...state, profileUpdates: { ...updates, loading } };
    }
    case "testAll/requested":
      return { ...state, testAllCounter: state.testAllCounter + 1 };
  }
}

export type StoreSources = {
  getRuntimeState: () => Promise<RunStateView>;
  getPendingFailures: () => Promise<PendingFailure[]>;
  getSidecarFailure: () => Promise<SidecarFailureSnapshot>;
};

// Reads of the store: every read and every pushed state takes a sequence
// number, and an answer is applied only when nothing newer has arrived since.
export class AppStoreReader {
  private runSeq = 0;
  private failureSeq = 0;
  private latestRun: Promise<RunStateView> | undefined;
  private lastFailures: PendingFailure[] | null = null;
  private readonly failureListeners = new Set<(list: PendingFailure[] | null) => void>();

  constructor(
    private readonly sources: StoreSources,
    private readonly dispatch: (action: AppAction) => void,
  ) {}

  readRunState(): Promise<RunStateView> {
    const seq = ++this.runSeq;
    const read = this.sources.getRuntimeState().then((state) => {
      if (seq === this.runSeq) this.dispatch({ type: "runState/loaded", runState: state });
      return state;
    });
    this.latestRun = read;
    return this.latestRun;
  }

  pushRunState(state: RunStateView): void {
    ++this.runSeq;
    this.dispatch({ type: "runState/loaded", runState: state });
  }

  async readFailures(): Promise<void> {
    const seq = ++this.failureSeq;
    for (const listener of this.failureListeners) listener(null);
    await Promise.all([
      this.sources.getSidecarFailure().then(
        (snapshot) => {
          if (seq === this.failureSeq) this.dispatch({ type: "sidecarFailure/loaded", snapshot });
        },
        (error) => console.warn("[app-store] Sidecar failure could not be read:", error),
      ),
      this.sources.getPendingFailures().then(
        (failures) => {
          if (seq !== this.failureSeq) return;
          this.lastFailures = failures;
          this.dispatch({ type: "pendingFailures/loaded", failures });
          for (const listener of this.failureListeners) listener(failures);
        },
        (error) => console.warn("[app-store] pending failures could not be read:", error),
      ),
    ]);
  }

  subscribeFailures(listener: (list: PendingFailure[] | null) => void): () => void {
    this.failureListeners.add(listener);
    if (this.lastFailures) listener(this.lastFailures);
    return () => this.failureListeners.delete(listener);
  }

  invalidate(): void {
    ++this.runSeq;
    ++this.failureSeq;
  }
}
