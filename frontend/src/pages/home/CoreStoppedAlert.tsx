import { Alert, Box, Button } from "@mui/material";
import { useEffect, useState } from "react";
import useSWR from "swr";

import { useAppStore } from "../../providers/app-store";
import { commands, openLogsDir, restartCore } from "../../services/cmds";
import { showError } from "../../services/notice";
import { runFlight } from "../../services/single-flight";
import { useT } from "../../services/translate";

// A start or a switch passes through "not running" for a moment; only a core
// that stays down this long is reported.
const SETTLE_MS = 1500;

// Says on the home page that no core runs, why the last start failed, and
// offers the restart that brings one back.
export function CoreStoppedAlert() {
  const t = useT();
  const { state } = useAppStore();
  const run = state.runState;
  const down = !!run && run.mode === "NotRunning" && !run.opInFlight;
  const [settled, setSettled] = useState(false);
  const [restarting, setRestarting] = useState(false);
  useEffect(() => {
    setSettled(false);
    if (!down) return;
    const timer = setTimeout(() => setSettled(true), SETTLE_MS);
    return () => clearTimeout(timer);
  }, [down]);
  const failure = useSWR(down && settled ? ["getCoreStartupError", run?.mode] : null, () => commands.getCoreStartupError(), {
    revalidateOnFocus: false,
  });
  if (!down || !settled) return null;
  const restart = async () => {
    setRestarting(true);
    try {
      await runFlight("restart-core", restartCore, { errorNotice: false });
    } catch (error) {
      showError(error);
    } finally {
      setRestarting(false);
    }
  };
  return (
    <Alert
      severity="error"
      data-testid="core-stopped"
      sx={{ mx: 2, mb: 1 }}
      action={
        <Box sx={{ display: "flex", gap: 0.5, whiteSpace: "nowrap" }}>
          <Button color="inherit" size="small" disabled={restarting} onClick={() => void restart()}>
            {t("proxies.page.actions.restartCore")}
          </Button>
          <Button color="inherit" size="small" onClick={() => void openLogsDir().catch(showError)}>
            {t("proxies.page.actions.openLogs")}
          </Button>
        </Box>
      }
    >
      {t("home.components.systemInfo.modes.notRunning")}
      {failure.data?.detail ? `: ${failure.data.detail}` : ""}
    </Alert>
  );
}
