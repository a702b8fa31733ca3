// The home page's rule counts, from the runtime configuration the cards read
// anyway; counted once per configuration however many cards show them.
import { useRuntimeConfig } from "../../providers/queries";
import { countRules, type RuleCounts } from "./logic";

const counted = new WeakMap<object, RuleCounts>();
const NONE: RuleCounts = { total: 0, byTarget: new Map(), matchTarget: undefined };

export function useRuleCounts(): RuleCounts {
  const runtime = useRuntimeConfig().data;
  if (!runtime) return NONE;
  let counts = counted.get(runtime);
  if (!counts) {
    counts = countRules(runtime);
    counted.set(runtime, counts);
  }
  return counts;
}
