import { useEffect, useReducer } from "react";

import { delayManager } from "../../services/delay";

// Re-renders when one node's delay in one group changes.
export function useNodeDelay(group: string, name: string): number | undefined {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => delayManager.listen(group, name, bump), [group, name]);
  return delayManager.get(group, name);
}

// Re-renders when a group's delays change (once per finished check-all).
export function useGroupDelays(groups: readonly string[]): number {
  const [version, bump] = useReducer((n: number) => n + 1, 0);
  const joined = groups.join("\u0000");
  useEffect(() => {
    const offs = joined.split("\u0000").filter(Boolean).map((g) => delayManager.listenGroup(g, bump));
    return () => offs.forEach((off) => off());
  }, [joined]);
  return version;
}
