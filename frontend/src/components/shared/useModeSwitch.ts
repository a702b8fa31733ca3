import { useRef, useState } from "react";

import { useCoreData } from "../../providers/core-data";
import { useClashMode, useRuntimeSummary } from "../../providers/queries";
import { patchClashMode } from "../../services/cmds";
import { runFlight } from "../../services/single-flight";
import { currentMode, type Mode } from "../../pages/home/logic";

// The core's mode as the pages show it, with the requested mode while a change runs.
export function useModeSwitch() {
  const { clashConfig, refreshClashConfig, refreshProxyView } = useCoreData();
  const saved = useClashMode();
  const runtime = useRuntimeSummary();
  const [pending, setPending] = useState<Mode | undefined>();
  const latest = useRef(0);
  const mode = pending ?? currentMode((clashConfig.value as { mode?: unknown } | undefined)?.mode, saved.data, runtime.data?.mode);
  const loading = clashConfig.pending || saved.isLoading || runtime.isLoading;

  const change = async (next: Mode) => {
    const mine = ++latest.current;
    setPending(next);
    try {
      await runFlight("patch-clash-mode", () => patchClashMode(next));
    } catch {
      // the runner showed the failure; the core's mode shows after the refresh
    } finally {
      await Promise.all([refreshClashConfig(), saved.mutate(), runtime.mutate()]);
      // A change asked for meanwhile keeps showing until its own refresh.
      if (latest.current === mine) setPending(undefined);
      void refreshProxyView();
    }
  };
  return { mode, loading, change };
}
