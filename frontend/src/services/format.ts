const UNITS = ["B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"];

// Bytes to [text, unit] with three significant digits.
export function parseTraffic(value: unknown): [string, string] {
  if (typeof value !== "number" || Number.isNaN(value)) return ["NaN", ""];
  if (value < 1) return [`${Math.round(value)}`, UNITS[0]];
  const exp = Math.min(Math.floor(Math.log2(value) / 10), UNITS.length - 1);
  const scaled = value / Math.pow(1024, exp);
  const text = Math.round(scaled) >= 1000 ? scaled.toFixed(0) : scaled.toPrecision(3);
  return [text, UNITS[exp]];
}
