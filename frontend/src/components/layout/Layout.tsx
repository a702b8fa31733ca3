import { Box, Paper, ThemeProvider, CssBaseline, IconButton } from "@mui/material";
import dayjs from "dayjs";
import { useEffect, useMemo, type MouseEvent } from "react";
import { Outlet, useNavigate } from "react-router";

import { commands } from "../../bindings/commands";
import { useAppStore } from "../../providers/app-store";
import { useKestrin } from "../../providers/settings";
import { useFollowThemeSetting, useThemeMode } from "../../providers/theme-mode";
import { useWindow } from "../../providers/window";
import { refreshKeys } from "../../services/cache";
import { openPrivilegeDialog } from "../../services/dialog-request";
import { wireEvents } from "../../services/events";
import { i18n, switchLanguage } from "../../services/i18n";
import { dateLocale } from "../../services/languages";
import { closeNotice, showNotice } from "../../services/notice";
import { CATCH_UP_STATUSES, NoticeStatusHandler, type ServiceFallbackNotice } from "../../services/notice-status";
import { applyDocumentTheme, buildTheme } from "../../services/theme";
import { bridgeAvailable, invoke, listen } from "../../services/transport";
import { appWindow, windowShown } from "../../services/window";
import { ErrorBoundary } from "../ErrorBoundary";
import { PLATFORM, PrivilegeDialog, ServiceMigrationDialog, usePendingFailurePresenter } from "./FailureDialogs";
import { IconGradient, LogoMark, NameMark } from "./icons";
import { Navigation } from "./Navigation";
import { NoticeStack } from "./NoticeStack";
import { TrafficBox } from "./TrafficBox";
import { DATE_LOCALES_LOADED } from "../../services/date-locales";

let overlayHidden = false;
function hideOverlay(): void {
  if (overlayHidden) return;
  overlayHidden = true;
  const overlay = document.getElementById("initial-loading-overlay");
  if (!overlay) return;
  overlay.setAttribute("data-hidden", "true");
  setTimeout(() => overlay.remove(), 200);
}

let ownerNoticeId: number | undefined;
function replaceOwnerNotice(command: string): void {
  if (ownerNoticeId !== undefined) closeNotice(ownerNoticeId);
  ownerNoticeId = showNotice("warning", "settings.feedback.notifications.clashService.appDataNotOwned", 0, { command });
}

function useEventWiring(): void {
  const navigate = useNavigate();
  const { dispatch, reader } = useAppStore();
  useEffect(() => {
    if (!bridgeAvailable()) return;
    const handler = new NoticeStatusHandler({
      navigate,
      notice: showNotice,
      replaceOwnerNotice,
      openPrivilegeDialog,
      windowShown,
      getCoreStartupError: () => commands.getCoreStartupError(),
      takeServiceRepairNotice: () => commands.takeServiceRepairNotice(),
      takeServiceOwnerNotice: () => commands.takeServiceOwnerNotice(),
      takeServiceFallbackNotice: () => invoke<ServiceFallbackNotice | null>("take_service_fallback_notice"),
      takeDnsOverrideNotice: () => commands.takeDnsOverrideNotice(),
      takeDiscardedKeysNotice: () => commands.takeDiscardedKeysNotice(),
    });
    const onNotice = (status: string, message: string) =>
      handler.handle(status, message).catch((error) => console.error("[通知处理] 失败:", error));
    const dispose = wireEvents({
      listen,
      refresh: (keys) => void refreshKeys(keys),
      dispatch,
      pushRunState: (state) => reader.pushRunState(state),
      readRunState: () => reader.readRunState(),
      readFailures: () => reader.readFailures(),
      refreshSettings: () => void refreshKeys(["getKestrinConfig"]),
      onNotice,
      forgetCoreStartError: () => handler.forgetCoreStartError(),
      catchUp: async () => {
        for (const status of CATCH_UP_STATUSES) await onNotice(status, "");
      },
    });
    const onFocus = () => void onNotice("core_start::error", "");
    window.addEventListener("focus", onFocus);
    return () => {
      dispose();
      window.removeEventListener("focus", onFocus);
    };
  }, [navigate, dispatch, reader]);
}

function TitleBar() {
  const { maximized, minimize, toggleMaximize, close, currentWindow } = useWindow();
  const button = { width: 46, height: 36, borderRadius: 0 };
  return (
    <Box
      data-testid="title-bar"
      sx={{ height: 36, display: "flex", justifyContent: "flex-end" }}
      onMouseDown={(e) => e.target === e.currentTarget && currentWindow.startDragging().catch(() => undefined)}
    >
      <IconButton sx={button} onClick={minimize} aria-label="minimize">
        <svg width="10" height="10" viewBox="0 0 10 10"><path d="M0 5h10" stroke="currentColor" /></svg>
      </IconButton>
      <IconButton sx={button} onClick={() => void toggleMaximize()} aria-label={maximized ? "restore" : "maximize"}>
        <svg width="10" height="10" viewBox="0 0 10 10" fill="none" stroke="currentColor">
          {maximized ? <path d="M2 0.5h7.5V8M0.5 2h7.5v7.5H0.5z" /> : <rect x="0.5" y="0.5" width="9" height="9" />}
        </svg>
      </IconButton>
      <IconButton sx={{ ...button, "&:hover": { bgcolor: "#e81123", color: "#fff" } }} onClick={close} aria-label="close">
        <svg width="10" height="10" viewBox="0 0 10 10"><path d="M0 0l10 10M10 0L0 10" stroke="currentColor" /></svg>
      </IconButton>
    </Box>
  );
}

export function Layout() {
  const { mode } = useThemeMode();
  const { settings } = useKestrin();
  const { decorated } = useWindow();
  useFollowThemeSetting();
  useEventWiring();
  usePendingFailurePresenter();

  const themeSetting = settings?.theme_setting;
  const theme = useMemo(() => buildTheme(mode, themeSetting), [mode, themeSetting]);
  useEffect(() => {
    applyDocumentTheme(mode, theme, themeSetting ?? {});
    hideOverlay();
  }, [mode, theme, themeSetting]);

  const language = settings?.language;
  useEffect(() => {
    if (!language) return;
    void switchLanguage(language).then(() => {
      dayjs.locale(dateLocale(i18n.language, (l) => DATE_LOCALES_LOADED.has(l)));
    });
  }, [language]);

  const collapsed = settings?.collapse_navbar === true;
  const dark = mode === "dark";
  const onContextMenu = (event: MouseEvent) => {
    if (PLATFORM !== "windows") return;
    const target = event.target as HTMLElement;
    if (target.closest("input, textarea, [contenteditable=''], [contenteditable='true']")) return;
    event.preventDefault();
  };

  return (
    <ThemeProvider theme={theme}>
      <CssBaseline />
      <IconGradient />
      <NoticeStack />
      <ServiceMigrationDialog />
      <PrivilegeDialog />
      <Paper
        square
        elevation={0}
        className={`${PLATFORM} layout${collapsed ? " layout--nav-collapsed" : ""}`}
        onContextMenu={onContextMenu}
        sx={{ height: "100%", display: "flex", flexDirection: "column", bgcolor: "background.paper", borderRadius: 0 }}
      >
        {decorated === false && <TitleBar />}
        <Box sx={{ flex: 1, display: "flex", minHeight: 0 }}>
          <Box
            component="nav"
            sx={{ width: collapsed ? 72 : 200, flexShrink: 0, display: "flex", flexDirection: "column", pt: 1 }}
          >
            <Box
              onMouseDown={() => bridgeAvailable() && appWindow.startDragging().catch(() => undefined)}
              sx={{ display: "flex", alignItems: "center", justifyContent: "center", gap: 1, height: collapsed ? 56 : 48, width: collapsed ? "auto" : 128, mx: "auto", mb: 1 }}
            >
              <LogoMark dark={dark} />
              {!collapsed && <NameMark dark={dark} />}
            </Box>
            <Navigation />
            {!collapsed && <TrafficBox />}
          </Box>
          <Box sx={{ flex: 1, display: "flex", flexDirection: "column", minWidth: 0, bgcolor: "var(--background-color)" }}>
            <Box sx={{ height: 36, flexShrink: 0 }} />
            <Box sx={{ flex: 1, minHeight: 0, overflow: "auto" }} data-testid="content">
              <ErrorBoundary>
                <Outlet />
              </ErrorBoundary>
            </Box>
          </Box>
        </Box>
      </Paper>
    </ThemeProvider>
  );
}
