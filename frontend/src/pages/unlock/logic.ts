// Unlock results: stored ones merged by name, status colours and the card list.
export type UnlockItem = { name: string; status: string; region: string | null; check_time: string | null };
export const UNLOCK_RESULTS_KEY = "tarnwell_unlock_results";

const nameKey = (item: UnlockItem) => item.name.trim().toLowerCase();

// Entries of one name merge: a result that is not "Pending" wins, else the
// later one; a missing region or time comes from the other.
export function mergeStored(list: readonly UnlockItem[]): Map<string, UnlockItem> {
  const out = new Map<string, UnlockItem>();
  for (const item of list) {
    const key = nameKey(item);
    const earlier = out.get(key);
    if (!earlier) {
      out.set(key, item);
      continue;
    }
    const [win, other] = earlier.status !== "Pending" && item.status === "Pending" ? [earlier, item] : [item, earlier];
    out.set(key, { ...win, region: win.region ?? other.region, check_time: win.check_time ?? other.check_time });
  }
  return out;
}

export function readStored(): UnlockItem[] {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(UNLOCK_RESULTS_KEY) ?? "[]");
    return Array.isArray(value)
      ? value.filter((v): v is UnlockItem => typeof v === "object" && v !== null && typeof (v as UnlockItem).name === "string" && typeof (v as UnlockItem).status === "string")
      : [];
  } catch {
    return [];
  }
}

export const byName = (list: readonly UnlockItem[]) => [...list].sort((a, b) => a.name.localeCompare(b.name));

export function withStored(items: readonly UnlockItem[], stored: readonly UnlockItem[]): UnlockItem[] {
  const merged = mergeStored(stored);
  return byName(items.map((item) => {
    const kept = merged.get(nameKey(item));
    return kept ? { ...kept, name: item.name } : item;
  }));
}

export const replaceItem = (list: readonly UnlockItem[], item: UnlockItem) =>
  list.some((i) => i.name === item.name) ? list.map((i) => (i.name === item.name ? item : i)) : [...list, item];

export type StatusColor = "default" | "success" | "error" | "warning" | "info";

export function statusColor(status: string): StatusColor {
  if (status === "Pending") return "default";
  if (status === "Yes") return "success";
  if (status === "No") return "error";
  if (status === "Soon" || status === "Risky") return "warning";
  if (status.includes("Failed")) return "error";
  if (status === "Completed") return "info";
  if (status === "Disallowed ISP" || status === "Blocked" || status === "Unsupported Country/Region") return "error";
  return "default";
}

const STATUS_KEYS: Record<string, string> = {
  Pending: "pending", Yes: "yes", No: "no", Failed: "failed", Risky: "risky", Completed: "completed", "Disallowed ISP": "disallowedIsp",
  "Originals Only": "originalsOnly", "No (IP Banned By Disney+)": "disneyBanned", "Unsupported Country/Region": "unsupportedRegion",
  "Failed (Network Connection)": "networkFailed",
};

export const statusKey = (status: string): string | undefined =>
  STATUS_KEYS[status] ? `tests.unlock.status.${STATUS_KEYS[status]}` : undefined;
