import { Box, IconButton, Switch, Tab, Tabs, Tooltip, Typography } from "@mui/material";
import { useMemo, useRef, useState } from "react";

import { useAppStore } from "../../../providers/app-store";
import { useCoreData } from "../../../providers/core-data";
import { useAutoProxy, useClashInfo, useRuntimeSummary, useSysProxy } from "../../../providers/queries";
import { useKestrin } from "../../../providers/settings";
import { closeAllConnections, commands, patchKestrinConfig, uninstallService } from "../../../services/cmds";
import { openPrivilegeDialog } from "../../../services/dialog-request";
import { showError } from "../../../services/notice";
import { afterFlight, runFlight } from "../../../services/single-flight";
import { useT } from "../../../services/translate";
import useSWR from "swr";
import { LatestWriter, mixedPort, systemProxyOn } from "../logic";
import { Card } from "./Card";

const TAB_KEY = "tarnwell-proxy-active-tab";

// The system-proxy and TUN switches, shared by the home card and the settings page.
export function useNetworkSwitches() {
  const { settings, mutateKestrin } = useKestrin();
  const { state } = useAppStore();
  const { clashConfig } = useCoreData();
  const runtime = useRuntimeSummary();
  const info = useClashInfo();
  const sysproxy = useSysProxy();
  const auto = useAutoProxy();
  const pacPort = useSWR(["getEmbeddedServerPort"], () => commands.getEmbeddedServerPort(), { revalidateOnFocus: false });
  const written = useRef<boolean>(!!settings?.enable_system_proxy);
  const run = state.runState;

  const writer = useMemo(
    () =>
      new LatestWriter<boolean>(
        async (value) => {
          await runFlight("toggle-system-proxy", () => patchKestrinConfig({ enable_system_proxy: value }), { errorNotice: false });
          written.current = value;
          if (!value && settings?.auto_close_connection) {
            await runFlight("close-all-connections", closeAllConnections, { errorNotice: false }).catch(() => undefined);
          }
          await Promise.all([mutateKestrin(), sysproxy.mutate(), auto.mutate()]);
        },
        (error) => {
          void mutateKestrin((cur) => ({ ...(cur as NonNullable<typeof cur>), enable_system_proxy: written.current }));
          showError(error);
        },
      ),
    [settings?.auto_close_connection], // eslint-disable-line react-hooks/exhaustive-deps
  );

  const mixed = mixedPort(clashConfig.value, runtime.data, settings, info.data);
  const indicator = systemProxyOn(settings, mixed, sysproxy.data, auto.data, pacPort.data);
  const sysOn = !!settings?.enable_system_proxy;
  const tunCapable = !!run?.tunCapable;
  const tunOn = !!settings?.enable_tun_mode && tunCapable;

  const toggleSystem = (value: boolean) => {
    if (value && run && run.mode === "NotRunning") {
      showError("settings.feedback.errors.sysproxy.coreNotReady");
      return;
    }
    void mutateKestrin((cur) => ({ ...(cur as NonNullable<typeof cur>), enable_system_proxy: value }));
    void writer.request(value);
  };

  const toggleTun = (value: boolean) => {
    if (value && !tunCapable) {
      openPrivilegeDialog({ reason: "tunNeedsService", restore: { enable_tun_mode: true } });
      return;
    }
    void mutateKestrin((cur) => ({ ...(cur as NonNullable<typeof cur>), enable_tun_mode: value }));
    // A restart of the core refuses settings while it runs (the one after a
    // service install, say): the switch is held until it is over.
    void afterFlight("restart-core")
      .then(() => runFlight("patch-kestrin-config", () => patchKestrinConfig({ enable_tun_mode: value })))
      .catch(() => undefined)
      .finally(() => void mutateKestrin());
  };

  return { indicator, sysOn, tunOn, tunCapable, toggleSystem, toggleTun, mixed, pacPort: pacPort.data, refreshProxyState: () => Promise.all([sysproxy.mutate(), auto.mutate()]) };
}

export function NetworkCard() {
  const t = useT();
  const { indicator, sysOn, tunOn, tunCapable, toggleSystem, toggleTun } = useNetworkSwitches();
  const { state, reader } = useAppStore();
  const service = state.runState?.service;
  const installed = service !== undefined && service !== "notInstalled" && service !== "unknown";
  const uninstall = () =>
    void runFlight("uninstall-service", uninstallService)
      .catch(() => undefined)
      .finally(() => void reader.readRunState().catch(() => undefined));
  const [tab, setTab] = useState<"system" | "tun">(() => (JSON.parse(localStorage.getItem(TAB_KEY) ?? '"system"') === "tun" ? "tun" : "system"));
  return (
    <Card testId="card-network" title={t("home.components.network.title")}>
      <Tabs value={tab} onChange={(_, v) => { setTab(v); localStorage.setItem(TAB_KEY, JSON.stringify(v)); }} sx={{ minHeight: 32 }}>
        <Tab value="system" label={t("home.components.network.systemProxy")} sx={{ minHeight: 32, py: 0 }} />
        <Tab value="tun" label={t("home.components.network.tunMode")} sx={{ minHeight: 32, py: 0 }} />
      </Tabs>
      {tab === "system" ? (
        <Box sx={{ display: "flex", alignItems: "center" }}>
          <Typography data-testid="sysproxy-status" sx={{ flex: 1, fontSize: 14 }}>
            {t(indicator || sysOn ? "home.components.network.systemProxyEnabled" : "home.components.network.systemProxyDisabled")}
          </Typography>
          <Switch data-testid="sysproxy-switch" checked={sysOn} onChange={(e) => toggleSystem(e.target.checked)} />
        </Box>
      ) : (
        <Box sx={{ display: "flex", alignItems: "center" }}>
          <Typography data-testid="tun-status" sx={{ flex: 1, fontSize: 14 }}>
            {t(!tunCapable ? "home.components.network.tunServiceRequired" : tunOn ? "home.components.network.tunEnabled" : "home.components.network.tunDisabled")}
          </Typography>
          {installed && (
            <Tooltip title={t("home.components.network.uninstallService")}>
              <IconButton size="small" data-testid="uninstall-service" onClick={uninstall} sx={{ fontSize: 14 }}>✕</IconButton>
            </Tooltip>
          )}
          <Switch data-testid="tun-switch" checked={tunOn} onChange={(e) => toggleTun(e.target.checked)} />
        </Box>
      )}
    </Card>
  );
}
