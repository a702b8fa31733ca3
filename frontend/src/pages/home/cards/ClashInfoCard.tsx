import { Button } from "@mui/material";
import useSWR from "swr";

import { useCoreData } from "../../../providers/core-data";
import { useClashInfo, useCoreVersion, useRuntimeSummary } from "../../../providers/queries";
import { useKestrin } from "../../../providers/settings";
import { getAppUptime, restartCore } from "../../../services/cmds";
import { runFlight } from "../../../services/single-flight";
import { useT } from "../../../services/translate";
import { mixedPort, uptimeText } from "../logic";
import { Card, Line } from "./Card";

export function ClashInfoCard() {
  const t = useT();
  const { clashConfig, ruleCounts: rules, systemProxyAddress } = useCoreData();
  const { settings } = useKestrin();
  const version = useCoreVersion();
  const runtime = useRuntimeSummary();
  const info = useClashInfo();
  const uptime = useSWR(["getAppUptime"], getAppUptime, { refreshInterval: 3000, errorRetryCount: 1, revalidateOnFocus: false });
  const mixed = mixedPort(clashConfig.value, runtime.data, settings, info.data);
  return (
    <Card
      testId="card-clashinfo"
      title={t("home.components.clashInfo.title")}
      action={
        <Button
          size="small"
          data-testid="core-restart"
          onClick={() => void runFlight("restart-core", restartCore, { successNotice: "settings.feedback.notifications.clash.restartSuccess" }).catch(() => undefined)}
        >
          {t("home.components.clashInfo.restart")}
        </Button>
      }
    >
      <Line label={t("home.components.clashInfo.coreVersion")}>{version.data ? `${version.data.version}${version.data.meta ? " Mihomo" : ""}` : "-"}</Line>
      <Line label={t("home.components.clashInfo.systemProxyAddress")}>{systemProxyAddress}</Line>
      <Line label={t("home.components.clashInfo.mixedPort")}>{mixed}</Line>
      <Line label={t("home.components.clashInfo.uptime")}>{uptime.data !== undefined ? uptimeText(uptime.data) : "-"}</Line>
      <Line label={t("home.components.clashInfo.rulesCount")} testId="clashinfo-rules">{rules.total}</Line>
    </Card>
  );
}
