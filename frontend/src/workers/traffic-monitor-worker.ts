// Keeps the traffic history off the page's thread and sends snapshots.
import { HISTORY_CONFIG, TrafficHistory, type HistoryConfig, type HistorySnapshot, type TrafficPoint } from "../services/traffic-history";

export type WorkerRequest =
  | { type: "init"; config: HistoryConfig }
  | { type: "append"; point: TrafficPoint }
  | { type: "setRange"; minutes: number }
  | { type: "requestSnapshot" };
export type WorkerReply = { type: "snapshot"; snapshot: HistorySnapshot; rangeMinutes: number };

const scope = self as unknown as { postMessage: (m: WorkerReply) => void; onmessage: ((e: MessageEvent<WorkerRequest>) => void) | null };

let config = HISTORY_CONFIG;
let history = new TrafficHistory(config);
let range = config.defaultRangeMinutes;
let scheduled: ReturnType<typeof setTimeout> | undefined;
let sentVersion = -1;
let sentKey = "";
let oldestShown = Infinity;

function send(force: boolean): void {
  const now = Date.now();
  const snapshot = history.snapshot(range, now);
  const key = snapshot.points.map((p) => `${p.timestamp}:${p.up}:${p.down}`).join(",");
  if (!force && key === sentKey) return;
  sentKey = key;
  sentVersion = history.version;
  oldestShown = snapshot.points[0]?.timestamp ?? Infinity;
  scope.postMessage({ type: "snapshot", snapshot, rangeMinutes: range });
}

scope.onmessage = (event) => {
  const request = event.data;
  switch (request.type) {
    case "init":
      config = request.config;
      history = new TrafficHistory(config);
      range = config.defaultRangeMinutes;
      setInterval(() => {
        const aged = oldestShown < Date.now() - range * 60_000;
        if (history.version !== sentVersion || aged) send(false);
      }, 1000);
      send(true);
      return;
    case "append":
      history.append(request.point);
      scheduled ??= setTimeout(() => {
        scheduled = undefined;
        send(false);
      }, config.snapshotIntervalMs);
      return;
    case "setRange":
      range = request.minutes;
      send(true);
      return;
    case "requestSnapshot":
      send(true);
  }
};
