// The home page's rule counts, as the client counts them from the runtime
// configuration; converted once per answer however many cards show them.
import { useRuntimeSummary } from "../../providers/queries";
import type { RuleCounts } from "./logic";

const converted = new WeakMap<object, RuleCounts>();
const NONE: RuleCounts = { total: 0, byTarget: new Map(), matchTarget: undefined };

export function useRuleCounts(): RuleCounts {
  const rules = useRuntimeSummary().data?.rules;
  if (!rules) return NONE;
  let counts = converted.get(rules);
  if (!counts) {
    counts = { total: rules.total, byTarget: new Map(Object.entries(rules.byTarget)), matchTarget: rules.matchTarget ?? undefined };
    converted.set(rules, counts);
  }
  return counts;
}
