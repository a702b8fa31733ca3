// The traffic history kept by the traffic worker: raw points for the last
// minutes and averaged points for the longer past.

export type TrafficPoint = { up: number; down: number; timestamp: number };
export type CompressedPoint = TrafficPoint & { samples: number };
export type HistoryConfig = {
  rawDataMinutes: number;
  compressedDataMinutes: number;
  compressionRatio: number;
  snapshotIntervalMs: number;
  defaultRangeMinutes: number;
};
export type HistorySnapshot = {
  points: TrafficPoint[];
  sizes: { raw: number; compressed: number; queue: number; total: number };
};

export const HISTORY_CONFIG: HistoryConfig = {
  rawDataMinutes: 10,
  compressedDataMinutes: 60,
  compressionRatio: 5,
  snapshotIntervalMs: 200,
  defaultRangeMinutes: 10,
};

const MINUTE = 60_000;

// A list dropped from the front by a moving start, compacted when the dead part grows.
class Window<T extends { timestamp: number }> {
  items: T[] = [];
  start = 0;
  constructor(private readonly compactAfter: number) {}
  push(item: T): void {
    this.items.push(item);
  }
  dropBefore(time: number): void {
    while (this.start < this.items.length && this.items[this.start].timestamp < time) this.start++;
    if (this.start > this.compactAfter && this.start > this.items.length / 2) {
      this.items = this.items.slice(this.start);
      this.start = 0;
    }
  }
  live(): T[] {
    return this.items.slice(this.start);
  }
  get size(): number {
    return this.items.length - this.start;
  }
}

export class TrafficHistory {
  private readonly raw = new Window<TrafficPoint>(512);
  private readonly compressed = new Window<CompressedPoint>(256);
  private queue: TrafficPoint[] = [];
  version = 0;

  constructor(private readonly config: HistoryConfig = HISTORY_CONFIG) {}

  append(point: TrafficPoint): void {
    this.raw.push(point);
    this.raw.dropBefore(point.timestamp - this.config.rawDataMinutes * MINUTE);
    this.queue.push(point);
    if (this.queue.length >= this.config.compressionRatio) {
      const n = this.queue.length;
      const sum = this.queue.reduce((a, p) => ({ up: a.up + p.up, down: a.down + p.down, timestamp: a.timestamp + p.timestamp }), {
        up: 0,
        down: 0,
        timestamp: 0,
      });
      this.compressed.push({ up: sum.up / n, down: sum.down / n, timestamp: sum.timestamp / n, samples: n });
      this.queue = [];
    }
    this.compressed.dropBefore(point.timestamp - this.config.compressedDataMinutes * MINUTE);
    this.version++;
  }

  snapshot(rangeMinutes: number, now: number): HistorySnapshot {
    const from = now - rangeMinutes * MINUTE;
    const raw = this.raw.live().filter((p) => p.timestamp >= from);
    let points: TrafficPoint[] = raw;
    if (rangeMinutes > this.config.rawDataMinutes) {
      const rawStart = this.raw.live()[0]?.timestamp ?? now;
      const older = this.compressed
        .live()
        .filter((p) => p.timestamp >= from && p.timestamp < rawStart)
        .map(({ up, down, timestamp }) => ({ up, down, timestamp }));
      points = [...older, ...raw];
      if (older.length > 0 && raw.length > 0 && older[older.length - 1].timestamp > raw[0].timestamp) {
        points.sort((a, b) => a.timestamp - b.timestamp);
      }
    }
    const sizes = { raw: this.raw.size, compressed: this.compressed.size, queue: this.queue.length, total: 0 };
    sizes.total = sizes.raw + sizes.compressed + sizes.queue;
    return { points, sizes };
  }
}
