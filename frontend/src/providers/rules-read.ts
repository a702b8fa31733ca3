// The core's rule list, read for the core-data provider. It is the largest
// start-up read: it goes out while the page still boots, and a page shown
// within the query's deduping interval of a read takes that read's answer
// instead of reading the list again.
import { preload } from "swr";

import type { Rules } from "../bindings/mihomo";
import { CORE_QUERY } from "../services/cache";
import { bridgeAvailable, invoke } from "../services/transport";

export const RULES_KEY = ["getRules"];

let latest: { read: Promise<Rules>; at: number } | undefined;

export function readRules(): Promise<Rules> {
  const read = invoke<Rules>("plugin:mihomo|get_rules");
  latest = { read, at: performance.now() };
  return read;
}

export function recentRulesRead(): Promise<Rules> | undefined {
  if (latest && performance.now() - latest.at < (CORE_QUERY.dedupingInterval ?? 0)) return latest.read;
  return undefined;
}

// The query takes this read's answer when it mounts.
export function preloadRules(): void {
  if (bridgeAvailable()) preload(RULES_KEY, readRules).catch(() => undefined);
}
