// The home page's current node card reads the proxy view along one group's
// chain of current members, one member per level: at tens of thousands of
// nodes an automatic group holds every node, tens of megabytes the page
// would hold for a few selectors. The poll names the card it holds and gets
// nothing while it is unchanged. The answer of the group asked before stays
// shown while another group's is read.
import { useState } from "react";
import useSWR from "swr";

import { CORE_QUERY } from "../services/cache";
import { currentNodeReader } from "../services/cmds";
import { useDocumentVisible } from "./document-visible";

export const CURRENT_NODE_KEY = "getCurrentNodeView";

export function useCurrentNodeView(group: string | undefined) {
  const visible = useDocumentVisible();
  const [read] = useState(() => currentNodeReader());
  return useSWR([CURRENT_NODE_KEY, group ?? null], ([, name]) => read(name), {
    ...CORE_QUERY,
    keepPreviousData: true,
    refreshInterval: visible ? 15000 : 0,
  });
}
