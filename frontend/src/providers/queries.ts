// Cached reads the pages share, under the keys the client's events refresh.
import useSWR from "swr";

import type { ClashInfo, IProfiles, RuntimeSummary } from "../bindings/commands";
import { CORE_QUERY } from "../services/cache";
import { commands, getAutoProxy, getCoreVersion, getProfiles, getSysProxy } from "../services/cmds";

export const useProfiles = () => useSWR<IProfiles>(["getProfiles"], getProfiles, { revalidateOnFocus: false });
// The few keys and the rule counts the pages show, without the whole configuration.
export const useRuntimeSummary = () => useSWR<RuntimeSummary | null>(["getRuntimeSummary"], () => commands.getRuntimeSummary(), CORE_QUERY);
export const useClashMode = () => useSWR<string | null>(["getClashMode"], () => commands.getClashMode(), CORE_QUERY);
export const useClashInfo = () => useSWR<ClashInfo>(["getClashInfo"], () => commands.getClashInfo(), CORE_QUERY);
export const useCoreVersion = () => useSWR(["getVersion"], getCoreVersion, CORE_QUERY);
export const useSysProxy = () => useSWR(["getSystemProxy"], getSysProxy, { dedupingInterval: 5000, errorRetryCount: 2, revalidateOnFocus: false });
export const useAutoProxy = () => useSWR(["getAutoProxy"], getAutoProxy, { dedupingInterval: 5000, errorRetryCount: 2, revalidateOnFocus: false });

export function currentProfile(profiles: IProfiles | undefined) {
  return profiles?.items?.find((p) => p.uid === profiles.current) ?? undefined;
}
