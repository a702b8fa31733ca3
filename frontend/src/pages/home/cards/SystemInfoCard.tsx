import { Box, Button, Chip, Typography } from "@mui/material";
import { useNavigate } from "react-router";
import useSWR from "swr";

import { fallbackWarning } from "../../../components/layout/FailureDialogs";
import { useAppStore } from "../../../providers/app-store";
import { useKestrin } from "../../../providers/settings";
import { getSystemInfo, installService, patchKestrinConfig, restartCore } from "../../../services/cmds";
import { showInfo, showSuccess } from "../../../services/notice";
import { invoke } from "../../../services/transport";
import { runFlight } from "../../../services/single-flight";
import { useT } from "../../../services/translate";
import { Card, Line } from "./Card";

export function SystemInfoCard() {
  const t = useT();
  const navigate = useNavigate();
  const { settings, mutateKestrin } = useKestrin();
  const { state, reader } = useAppStore();
  const system = useSWR(["getSystemInfo"], getSystemInfo, { revalidateOnFocus: false });
  const appVersion = useSWR(["appVersion"], () => invoke<string>("plugin:app|version"), { revalidateOnFocus: false });
  const run = state.runState;
  const name = system.data?.system_name ?? "";
  const version = system.data?.system_version ?? "";
  const os = system.data ? `${name} ${version.startsWith(name) ? version.slice(name.length).trim() : version}`.trim() : "-";
  const runningKey = !run || run.mode === "NotRunning"
    ? "notRunning"
    : run.mode === "Sidecar"
      ? run.isAdmin ? "administrator" : "user"
      : run.isAdmin ? "adminService" : "service";
  const autoLaunch = !!settings?.enable_auto_launch;
  const sidecar = run?.mode === "Sidecar";

  // From sidecar mode: install the service, then restart the core on it.
  const moveToService = async () => {
    showInfo("settings.statuses.clashService.installing");
    try {
      const installed = await runFlight("install-service", installService);
      if (!installed.ok || fallbackWarning(installed.value)) return;
      showSuccess("settings.feedback.notifications.clashService.installSuccess");
      showInfo("settings.statuses.clash.restarting");
      await runFlight("restart-core", restartCore, { successNotice: "settings.feedback.notifications.clash.restartSuccess" });
    } catch {
      // the runner showed the failure
    } finally {
      await reader.readRunState().catch(() => undefined);
    }
  };

  return (
    <Card testId="card-systeminfo" title={t("home.components.systemInfo.title")} action={<Button size="small" onClick={() => navigate("/settings")}>{t("layout.components.navigation.tabs.settings")}</Button>}>
      <Line label={t("home.components.systemInfo.osInfo")}>{os}</Line>
      <Box sx={{ display: "flex", gap: 1, alignItems: "center" }}>
        <Typography sx={{ fontSize: 13, color: "text.secondary" }}>{t("home.components.systemInfo.autoLaunch")}:</Typography>
        <Chip size="small" data-testid="auto-launch" color={autoLaunch ? "success" : "default"} label={t(autoLaunch ? "home.components.systemInfo.enabled" : "home.components.systemInfo.disabled")}
          onClick={() => {
            void mutateKestrin((cur) => ({ ...(cur as NonNullable<typeof cur>), enable_auto_launch: !autoLaunch }));
            void runFlight("patch-kestrin-config", () => patchKestrinConfig({ enable_auto_launch: !autoLaunch })).catch(() => undefined).finally(() => void mutateKestrin());
          }} />
      </Box>
      <Line label={t("home.components.systemInfo.runningMode")} testId="running-mode" onClick={sidecar ? () => void moveToService() : undefined}>
        {t(`home.components.systemInfo.modes.${runningKey}`)}
      </Line>
      <Line label={t("home.components.systemInfo.appVersion")}>{appVersion.data ? `v${appVersion.data}` : "-"}</Line>
    </Card>
  );
}
