import dayjs from "dayjs";
import relativeTime from "dayjs/plugin/relativeTime";

dayjs.extend(relativeTime);

export function fromNow(time: string | null | undefined): string {
  if (!time) return "-";
  const value = dayjs(time);
  return value.isValid() ? value.fromNow() : "-";
}
