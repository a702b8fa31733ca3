// The home page's current node card reads the proxy view along one group's
// chain of current members: at tens of thousands of nodes the whole view
// is tens of megabytes the page would hold for a few selectors. The answer
// of the group asked before stays shown while another group's is read.
import useSWR from "swr";

import { CORE_QUERY } from "../services/cache";
import { getCurrentNodeView } from "../services/cmds";
import { useDocumentVisible } from "./document-visible";

export const CURRENT_NODE_KEY = "getCurrentNodeView";

export function useCurrentNodeView(group: string | undefined) {
  const visible = useDocumentVisible();
  return useSWR([CURRENT_NODE_KEY, group ?? null], ([, name]) => getCurrentNodeView(name), {
    ...CORE_QUERY,
    keepPreviousData: true,
    refreshInterval: visible ? 15000 : 0,
  });
}
