// The traffic card's graph: which points it draws, its scale and its labels.
import dayjs from "dayjs";

import type { TrafficPoint } from "../../services/traffic-history";

export const GRAPH_RANGES = [1, 5, 10] as const;
export type GraphRange = (typeof GRAPH_RANGES)[number];
export const DEFAULT_RANGE: GraphRange = 10;
export const MAX_POINTS = 300;
export const FRAME_MS = 1000 / 15;

// At most `limit` points, evenly picked, the newest always kept.
export function visiblePoints(points: readonly TrafficPoint[], limit = MAX_POINTS): TrafficPoint[] {
  if (points.length <= limit) return [...points];
  const step = (points.length - 1) / (limit - 1);
  return Array.from({ length: limit }, (_, i) => points[Math.round(i * step)]);
}

// The vertical range: the data's span with a tenth of it above and below, never below 0.
export function verticalRange(points: readonly TrafficPoint[]): { bottom: number; top: number } {
  const values = points.flatMap((p) => [p.up, p.down]);
  if (values.length === 0 || values.every((v) => v === 0)) return { bottom: 0, top: 1024 };
  const max = Math.max(...values);
  const min = Math.min(...values);
  if (max === min) return { bottom: 0, top: max * 1.2 };
  const span = max - min;
  return { bottom: Math.max(0, min - span * 0.1), top: max + span * 0.1 };
}

export function sizeLabel(bytes: number): string {
  if (bytes >= 1024 * 1024) return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
  if (bytes >= 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${bytes.toFixed(1)} B`;
}

export const timeLabel = (timestamp: number, range: GraphRange) => dayjs(timestamp).format(range === 1 ? "mm:ss" : "HH:mm");

export const timeLabelCount = (range: GraphRange) => (range === 10 ? 8 : 6);

// Evenly spread label times over the drawn points, first and last included.
export function timeTicks(points: readonly TrafficPoint[], range: GraphRange): number[] {
  if (points.length === 0) return [];
  const count = Math.min(timeLabelCount(range), points.length);
  if (count === 1) return [points[0].timestamp];
  const first = points[0].timestamp;
  const last = points[points.length - 1].timestamp;
  return Array.from({ length: count }, (_, i) => first + ((last - first) * i) / (count - 1));
}

// The point nearest to a horizontal position between 0 and 1.
export function pointAt(points: readonly TrafficPoint[], fraction: number): TrafficPoint | undefined {
  if (points.length === 0) return undefined;
  const index = Math.round(Math.min(1, Math.max(0, fraction)) * (points.length - 1));
  return points[index];
}
