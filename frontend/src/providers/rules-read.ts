// The core's rule list. The core-data provider reads it on mount, as every
// page does, but keeps of it only the per-target counts the home page shows:
// at a large configuration it is the largest read of all (hundreds of
// thousands of records). The whole list stays only while the rules page
// shows it. A start on the rules page sends the read while the page still
// boots, and a read within the query's deduping interval of another takes
// that read's answer instead of reading the list again.
import { useCallback, useEffect } from "react";
import useSWR, { mutate, preload } from "swr";

import type { Rule, Rules } from "../bindings/mihomo";
import { CORE_QUERY } from "../services/cache";
import { bridgeAvailable, invoke } from "../services/transport";

// The provider's counts; the rules page's list goes under the same name, so
// the events that refresh the rules reach both.
export const RULES_KEY = ["getRules"];
const RULE_LIST_KEY = ["getRules", "list"];
const SHARED_FOR = CORE_QUERY.dedupingInterval ?? 0;

// Rules per target policy, and the target of the rule of type Match.
export type RuleCounts = { total: number; byTarget: ReadonlyMap<string, number>; matchTarget: string | undefined };

export const NO_RULES: RuleCounts = { total: 0, byTarget: new Map(), matchTarget: undefined };

let latest: Promise<Rules> | undefined;

export function readRules(): Promise<Rules> {
  const read = invoke<Rules>("plugin:mihomo|get_rules");
  latest = read;
  // Past the interval nothing shares this read, and holding it would hold its whole answer.
  setTimeout(() => {
    if (latest === read) latest = undefined;
  }, SHARED_FOR);
  return read;
}

export function recentRulesRead(): Promise<Rules> | undefined {
  return latest;
}

export function countRules(rules: readonly Pick<Rule, "type" | "proxy">[]): RuleCounts {
  const byTarget = new Map<string, number>();
  let matchTarget: string | undefined;
  for (const rule of rules) {
    byTarget.set(rule.proxy, (byTarget.get(rule.proxy) ?? 0) + 1);
    if (rule.type === "Match") matchTarget = rule.proxy;
  }
  return { total: rules.length, byTarget, matchTarget };
}

// The provider's read: the list is dropped once counted.
export async function readRuleCounts(): Promise<RuleCounts> {
  const answer = await (recentRulesRead() ?? readRules());
  return countRules(answer.rules);
}

export const RULES_PATH = "/rules";

// The query takes this read's answer when it mounts.
export function preloadRules(startPath: string): void {
  if (startPath === RULES_PATH && bridgeAvailable()) preload(RULE_LIST_KEY, readRules).catch(() => undefined);
}

export function useRules(): { rules: Rule[]; refreshRules: () => Promise<unknown> } {
  const { data, mutate: mutateList } = useSWR(RULE_LIST_KEY, () => recentRulesRead() ?? readRules(), CORE_QUERY);
  // The list leaves the cache with the page.
  useEffect(() => () => void mutate(RULE_LIST_KEY, undefined, { revalidate: false }), []);
  const refreshRules = useCallback(() => mutateList(), [mutateList]);
  return { rules: data?.rules ?? [], refreshRules };
}
