// The navigation's route table and the stored menu order reconciled with it.

export type RouteEntry = { name: string; path: string; label: string };

export const ROUTES: readonly RouteEntry[] = [
  { name: "home", path: "/", label: "layout.components.navigation.tabs.home" },
  { name: "proxies", path: "/proxies", label: "layout.components.navigation.tabs.proxies" },
  { name: "profiles", path: "/profile", label: "layout.components.navigation.tabs.profiles" },
  { name: "connections", path: "/connections", label: "layout.components.navigation.tabs.connections" },
  { name: "rules", path: "/rules", label: "layout.components.navigation.tabs.rules" },
  { name: "logs", path: "/logs", label: "layout.components.navigation.tabs.logs" },
  { name: "unlock", path: "/unlock", label: "layout.components.navigation.tabs.unlock" },
  { name: "settings", path: "/settings", label: "layout.components.navigation.tabs.settings" },
];

export const DEFAULT_ORDER = ROUTES.map((r) => r.path);

// Unknown paths are dropped, missing routes appended in table order.
export function reconcileMenuOrder(stored: readonly string[] | null | undefined): string[] {
  if (!stored || stored.length === 0) return [...DEFAULT_ORDER];
  const known = stored.filter((path, i) => DEFAULT_ORDER.includes(path) && stored.indexOf(path) === i);
  return [...known, ...DEFAULT_ORDER.filter((path) => !known.includes(path))];
}

export function isDefaultOrder(order: readonly string[]): boolean {
  return order.length === DEFAULT_ORDER.length && order.every((p, i) => p === DEFAULT_ORDER[i]);
}
