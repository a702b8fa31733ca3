// The page side of the traffic worker: started on first use, ended when its last user leaves.
import type { WorkerReply, WorkerRequest } from "../workers/traffic-monitor-worker";
import { HISTORY_CONFIG, type HistorySnapshot, type TrafficPoint } from "./traffic-history";

let worker: Worker | undefined;
let users = 0;
const listeners = new Set<(snapshot: HistorySnapshot) => void>();

function post(request: WorkerRequest): void {
  worker?.postMessage(request);
}

function start(): void {
  worker = new Worker(new URL("../workers/traffic-monitor-worker.ts", import.meta.url), { type: "module" });
  worker.onmessage = (event: MessageEvent<WorkerReply>) => {
    for (const listener of listeners) listener(event.data.snapshot);
  };
  worker.onerror = (event) => console.error("[TrafficWorkerClient] Worker error: ", event.message);
  post({ type: "init", config: HISTORY_CONFIG });
}

// A user keeps the worker alive; a listener also receives its snapshots.
export function holdTrafficWorker(listener?: (snapshot: HistorySnapshot) => void): () => void {
  if (users++ === 0) start();
  if (listener) {
    listeners.add(listener);
    post({ type: "requestSnapshot" });
  }
  return () => {
    if (listener) listeners.delete(listener);
    if (--users === 0) {
      worker?.terminate();
      worker = undefined;
    }
  };
}

export function appendTraffic(point: TrafficPoint): void {
  post({ type: "append", point });
}

export function setTrafficRange(minutes: number): void {
  post({ type: "setRange", minutes });
}
