import { Alert, Button, Dialog, DialogActions, DialogContent, DialogTitle, LinearProgress } from "@mui/material";
import { useEffect, useRef, useState } from "react";

import type { PendingFailure, RunStateView } from "../../bindings/commands";
import { useAppStore } from "../../providers/app-store";
import { useKestrin } from "../../providers/settings";
import {
  continueWithSidecar, installService, reinstallService, repairService, restartCore, type ServiceInstallOutcome,
} from "../../services/cmds";
import {
  clearPrivilegeDialog, currentPrivilegeRequest, subscribePrivilegeRequest, type PrivilegeReason, type PrivilegeRequest,
} from "../../services/dialog-request";
import { applySidecarFailure, showError, showNotice, showSuccess, showWarning } from "../../services/notice";
import { runFlight } from "../../services/single-flight";
import { useT } from "../../services/translate";
import { windowShown } from "../../services/window";

const PRIVILEGE_CODES = ["SYSPROXY_PRIVILEGE_REQUIRED", "SYSPROXY_SIDECAR_WHILE_SERVICE_READY"];
export const PLATFORM = navigator.userAgent.includes("Mac OS X") ? "macos" : "windows";

export function fallbackWarning(outcome: ServiceInstallOutcome | undefined): boolean {
  if (outcome?.status !== "sidecar") return false;
  showWarning("settings.feedback.notifications.clashService.permissionFallback", 0, { reason: outcome.reason });
  return true;
}

// Pending failures become notices once per sequence, when the window is shown.
export function usePendingFailurePresenter(): void {
  const { state, reader } = useAppStore();
  const shownSequence = useRef(new Map<string, number>());
  const check = useRef(0);
  useEffect(
    () =>
      reader.subscribeFailures((list) => {
        if (!list) return;
        const seq = ++check.current;
        const rest = list.filter((f) => !PRIVILEGE_CODES.includes(f.code));
        void windowShown().then((shown) => {
          if (!shown || seq !== check.current) return;
          for (const failure of rest) {
            if (failure.sequence <= (shownSequence.current.get(failure.code) ?? 0)) continue;
            shownSequence.current.set(failure.code, failure.sequence);
            showNotice("error", { code: failure.code, detail: failure.detail });
          }
        });
      }),
    [reader],
  );
  useEffect(() => {
    if (state.sidecarFailure) applySidecarFailure(state.sidecarFailure);
  }, [state.sidecarFailure]);
}

type MigrationAction = "install" | "repair" | "reinstall";

export function ServiceMigrationDialog() {
  const t = useT();
  const { state, reader } = useAppStore();
  const run = state.runState;
  const [busy, setBusy] = useState(false);
  const [refreshFailed, setRefreshFailed] = useState(false);
  const [started, setStarted] = useState(false);

  const refresh = async (errorKey: string): Promise<RunStateView | undefined> => {
    try {
      const next = await reader.readRunState();
      setRefreshFailed(false);
      return next;
    } catch (error) {
      setRefreshFailed(true);
      showError(errorKey, error);
      return undefined;
    }
  };

  const open = busy || started || run?.serviceNeedsAttention === true || refreshFailed;
  const action: MigrationAction =
    run?.pendingAction === "install"
      ? "install"
      : refreshFailed || run?.service === "unavailable"
        ? "repair"
        : run?.service === "notInstalled"
          ? "install"
          : "reinstall";
  const undecided = busy || !run || run.opInFlight || run.service === "unknown" || !run.serviceNeedsAttention;
  const messageKey = undecided
    ? "layout.components.serviceMigration.checkingMessage"
    : action === "reinstall"
      ? "layout.components.serviceMigration.message"
      : "layout.components.serviceMigration.unavailableMessage";
  const confirmDisabled = busy || !run || run.opInFlight || run.service === "unknown";
  const sidecarEnabled =
    !confirmDisabled &&
    !refreshFailed &&
    !!run &&
    ((run.pendingAction === "install" && (run.mode === "NotRunning" || run.mode === "Sidecar")) ||
      (run.pendingAction === null &&
        !run.sidecarAllowed &&
        run.mode === "NotRunning" &&
        ["notInstalled", "versionMismatch", "unavailable"].includes(run.service)));

  const confirm = async () => {
    setBusy(true);
    setStarted(true);
    try {
      const [id, call] =
        action === "install"
          ? ["install-service", installService]
          : action === "repair"
            ? ["repair-service", repairService]
            : ["reinstall-service", reinstallService];
      let outcome: ServiceInstallOutcome | undefined;
      try {
        const result = await runFlight(id as string, call as () => Promise<ServiceInstallOutcome>, { errorNotice: false });
        outcome = result.ok ? result.value : undefined;
      } catch (error) {
        showError("layout.components.serviceMigration.errors.actionFailed", error);
      }
      const refreshed = await refresh("layout.components.serviceMigration.errors.stateRefreshFailed");
      if (!outcome || !refreshed) return;
      if (fallbackWarning(outcome)) {
        setStarted(false);
        return;
      }
      try {
        await runFlight("restart-core", restartCore, { errorNotice: false });
      } catch (error) {
        showError("layout.components.serviceMigration.errors.restartFailed", error);
        return;
      }
      if (await refresh("layout.components.serviceMigration.errors.stateRefreshFailed")) {
        setStarted(false);
        showSuccess("layout.components.serviceMigration.success");
      }
    } finally {
      setBusy(false);
    }
  };

  const continueSidecar = async () => {
    setBusy(true);
    try {
      await runFlight("continue-with-sidecar", continueWithSidecar, { errorNotice: false });
      if (await refresh("layout.components.serviceMigration.errors.stateRefreshFailed")) setStarted(false);
    } catch (error) {
      showError("layout.components.serviceMigration.errors.sidecarFailed", error);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog open={open} maxWidth="xs" fullWidth>
      <DialogTitle>{t("layout.components.serviceMigration.title")}</DialogTitle>
      <DialogContent>
        {busy && <LinearProgress sx={{ mb: 1 }} />}
        <Alert severity={undecided ? "info" : "warning"}>{t(messageKey)}</Alert>
      </DialogContent>
      <DialogActions>
        <Button disabled={!sidecarEnabled} onClick={continueSidecar}>
          {t("layout.components.serviceMigration.actions.continueSidecar")}
        </Button>
        <Button variant="contained" disabled={confirmDisabled} onClick={confirm}>
          {t(`layout.components.serviceMigration.actions.${action}`)}
        </Button>
      </DialogActions>
    </Dialog>
  );
}

type Plan = "reinstall" | "install" | "restart";

const TEXTS: Record<PrivilegeReason, [string, string]> = {
  sysproxyRefused: ["layout.components.sysproxyPrivilege.title", "layout.components.sysproxyPrivilege.message"],
  sysproxySidecarReady: ["layout.components.sysproxyPrivilege.title", "layout.components.sysproxyPrivilege.serviceReadyMessage"],
  tunNeedsService: ["layout.components.sysproxyPrivilege.tunTitle", "layout.components.sysproxyPrivilege.tunMessage"],
  serviceLocationRefused: ["layout.components.serviceMigration.repair", "layout.components.serviceMigration.locationRefusedMessage"],
  serviceNotAutoStarted: ["layout.components.serviceMigration.repair", "layout.components.serviceMigration.notAutoStartedMessage"],
};

export function privilegePlan(reason: PrivilegeReason): Plan {
  if (reason === "serviceLocationRefused" || reason === "serviceNotAutoStarted") return "reinstall";
  return reason === "sysproxySidecarReady" ? "restart" : "install";
}

export function failureRequest(failure: PendingFailure): PrivilegeRequest {
  const reason: PrivilegeReason = failure.code === "SYSPROXY_SIDECAR_WHILE_SERVICE_READY" ? "sysproxySidecarReady" : "sysproxyRefused";
  const restore =
    failure.operation === "systemProxyEnable"
      ? { enable_system_proxy: true }
      : failure.operation === "systemProxyDisable"
        ? { enable_system_proxy: false }
        : undefined;
  return restore ? { reason, restore } : { reason };
}

export function PrivilegeDialog() {
  const t = useT();
  const { state, reader } = useAppStore();
  const { patchKestrin } = useKestrin();
  const [request, setRequest] = useState<PrivilegeRequest | null>(currentPrivilegeRequest());
  const [dismissed, setDismissed] = useState<number | null>(null);
  const [phase, setPhase] = useState<"idle" | "installing" | "restarting" | "applying">("idle");
  useEffect(() => subscribePrivilegeRequest(setRequest), []);

  const failure = state.pendingFailures.find((f) => PRIVILEGE_CODES.includes(f.code));
  const fromFailure = failure && failure.sequence !== dismissed ? failureRequest(failure) : null;
  const active = request ?? fromFailure;
  if (!active) return null;
  const plan = privilegePlan(active.reason);
  const [titleKey, messageKey] = TEXTS[active.reason];
  const working = phase !== "idle";

  const close = () => {
    clearPrivilegeDialog();
    if (failure) setDismissed(failure.sequence);
  };

  const confirm = async () => {
    try {
      if (plan !== "restart") {
        setPhase("installing");
        const result = await runFlight(
          plan === "reinstall" ? "reinstall-service" : "install-service",
          plan === "reinstall" ? reinstallService : installService,
          { errorNotice: false },
        );
        if (result.ok && fallbackWarning(result.value)) {
          close();
          return;
        }
      }
      setPhase("restarting");
      await runFlight("restart-core", restartCore, { errorNotice: false });
      const run = await reader.readRunState();
      const adminSidecar =
        plan !== "reinstall" && PLATFORM === "windows" && run.mode === "Sidecar" && run.isAdmin && run.sidecarAllowed && run.service === "unavailable";
      if (run.mode !== "Service" && !adminSidecar) {
        showWarning("settings.sections.proxyControl.messages.installedCoreNotOnService");
        return;
      }
      if (active.restore) {
        setPhase("applying");
        await runFlight("sysproxy-privilege-restore", () => patchKestrin(active.restore!), { errorNotice: false });
      }
      if (!adminSidecar) {
        showSuccess(
          plan === "reinstall"
            ? "layout.components.serviceMigration.success"
            : active.restore
              ? "settings.sections.proxyControl.messages.installedProxyRestored"
              : "settings.sections.proxyControl.messages.installedCheckProxy",
        );
      }
      close();
    } catch (error) {
      showError(error);
    } finally {
      setPhase("idle");
    }
  };

  const confirmKey =
    plan === "reinstall"
      ? "layout.components.sysproxyPrivilege.actions.reinstall"
      : plan === "install"
        ? "layout.components.sysproxyPrivilege.actions.install"
        : "layout.components.sysproxyPrivilege.actions.switchToService";

  return (
    <Dialog open maxWidth="xs" fullWidth onClose={working ? undefined : close}>
      <DialogTitle>{t(titleKey)}</DialogTitle>
      <DialogContent>
        {working ? (
          <Alert severity="info">
            {t(`layout.components.sysproxyPrivilege.${phase}`)}
            <LinearProgress sx={{ mt: 1 }} />
          </Alert>
        ) : (
          <Alert severity="warning">{t(messageKey)}</Alert>
        )}
        {!working && active.reason === "sysproxyRefused" && (
          <Alert severity="info" sx={{ mt: 1 }}>
            {t("layout.components.sysproxyPrivilege.alternative")}
          </Alert>
        )}
      </DialogContent>
      <DialogActions>
        <Button disabled={working} onClick={close}>
          {t("layout.components.sysproxyPrivilege.actions.later")}
        </Button>
        <Button variant="contained" disabled={working} onClick={confirm}>
          {t(confirmKey)}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
