import dayjs from "dayjs";
import relativeTime from "dayjs/plugin/relativeTime";

dayjs.extend(relativeTime);

// The core reports a provider it never fetched with the zero time of year 1.
const NEVER_BEFORE = dayjs("1971-01-01T00:00:00Z");

export function fromNow(time: string | null | undefined): string {
  if (!time) return "-";
  const value = dayjs(time);
  return value.isValid() && value.isAfter(NEVER_BEFORE) ? value.fromNow() : "-";
}
