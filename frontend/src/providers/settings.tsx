import { useCallback } from "react";
import useSWR, { mutate } from "swr";

import type { IKestrin } from "../bindings/commands";
import { getKestrinConfig, patchKestrinConfig } from "../services/cmds";
import { runFlight } from "../services/single-flight";

let preloaded: IKestrin | null = null;
export function setPreloadedSettings(settings: IKestrin | null): void {
  preloaded = settings;
}
export function preloadedSettings(): IKestrin | null {
  return preloaded;
}

const KEY = ["getKestrinConfig"];

// The settings record, a local update and a write through patch_kestrin_config.
export function useKestrin() {
  const { data } = useSWR(KEY, getKestrinConfig, {
    fallbackData: preloaded ?? undefined,
    dedupingInterval: 5000,
    revalidateOnMount: preloaded === null,
  });
  const settings = data ?? preloaded;

  const mutateKestrin = useCallback((update?: (current: IKestrin | null) => IKestrin) => {
    if (!update) return mutate(KEY);
    return mutate(KEY, (current: IKestrin | undefined) => update(current ?? preloaded), { revalidate: false });
  }, []);

  const patchKestrin = useCallback(async (patch: Partial<IKestrin>) => {
    try {
      await runFlight("patch-kestrin-config", () => patchKestrinConfig(patch), { errorNotice: false });
    } finally {
      await mutate(KEY);
    }
  }, []);

  return { settings, mutateKestrin, patchKestrin };
}
