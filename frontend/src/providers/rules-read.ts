// The core's rule list, read only where a page shows it (the rules page):
// at a large configuration it is the largest read of all, and the core
// keeps the memory it took to answer it. A start on the rules page sends it
// while the page still boots, and a page shown within the query's deduping
// interval of a read takes that read's answer instead of reading the list
// again.
import { useCallback } from "react";
import useSWR, { preload } from "swr";

import type { Rule, Rules } from "../bindings/mihomo";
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
export function preloadRules(startPath: string): void {
  if (startPath === RULES_PATH && bridgeAvailable()) preload(RULES_KEY, readRules).catch(() => undefined);
}

export const RULES_PATH = "/rules";

export function useRules(): { rules: Rule[]; refreshRules: () => Promise<unknown>; loadRules: () => Promise<unknown> } {
  const { data, mutate } = useSWR(RULES_KEY, readRules, CORE_QUERY);
  const refreshRules = useCallback(() => mutate(), [mutate]);
  // Reads the rules unless a read started within the deduping interval, whose answer then serves.
  const loadRules = useCallback(() => recentRulesRead() ?? mutate(), [mutate]);
  return { rules: data?.rules ?? [], refreshRules, loadRules };
}
