import { Box, Button, IconButton, MenuItem, Select, Switch, TextField, Tooltip, Typography } from "@mui/material";
import { useEffect, useRef, useState } from "react";

import type { IKestrin, IKestrinTheme } from "../../bindings/commands";
import { EditorDialog } from "../../components/editor/EditorDialog";
import { useThemeMode } from "../../providers/theme-mode";
import { useWindow } from "../../providers/window";
import {
  commands, copyIconFile, entryLightweightMode, exitApp, exportDiagnosticInfo, iconStampKey, openAppDir, openCoreDir, openDevtools,
  openLogsDir,
} from "../../services/cmds";
import { i18n, switchLanguage } from "../../services/i18n";
import { ICONS_PATH } from "../../services/icon-cache";
import { SUPPORTED_LANGUAGES } from "../../services/languages";
import { ROUTES } from "../../services/menu";
import { showError, showSuccess } from "../../services/notice";
import { writeClipboardText } from "../../services/shell-plugins";
import { runFlight } from "../../services/single-flight";
import { invoke } from "../../services/transport";
import { useT } from "../../services/translate";
import { BackupDialog } from "./BackupDialogs";
import { CopyGlyph, IconAction, Item, Section, SettingsDialog, useBoundKestrin, type DialogState } from "./controls";
import { hotkeyEntries, hoverDelay, pressedKey, readHotkeys } from "./logic";

export const APP_VERSION = "v2.6.0";

export const LANGUAGE_NAMES: Record<string, string> = {
  en: "English", ru: "Русский", zh: "简体中文", fa: "فارسی", tt: "Татар", id: "Bahasa Indonesia", ar: "العربية", ko: "한국어",
  tr: "Türkçe", de: "Deutsch", es: "Español", jp: "日本語", zhtw: "繁體中文", pt: "Português", vi: "Tiếng Việt",
};

const onWindows = () => navigator.userAgent.includes("Windows");

const ENV_TYPES = [["bash", "Bash"], ["fish", "Fish"], ["nushell", "Nushell"], ["cmd", "CMD"], ["powershell", "PowerShell"]] as const;
const TRAY_EVENTS = ["main_window", "tray_menu", "system_proxy", "tun_mode", "disable"] as const;

export function BasicSection({ dialogs }: { dialogs: DialogState }) {
  const t = useT();
  const { settings, write } = useBoundKestrin();
  const language = settings?.language ?? i18n.language;

  const chooseScript = async () => {
    const path = await invoke<string | null>("plugin:dialog|open", {
      options: { directory: false, multiple: false, filters: [{ name: t("settings.sections.basic.fields.shellScript"), extensions: ["sh", "bat", "ps1"] }] },
    }).catch((e) => void showError(e));
    if (typeof path === "string" && path) void write({ startup_script: path });
  };

  return (
    <Section title="settings.sections.basic.title" testId="section-basic">
      <Item label="settings.sections.basic.fields.language">
        <Select
          size="small"
          data-testid="setting-language"
          value={language}
          onChange={(e) => {
            const next = e.target.value;
            void switchLanguage(next);
            void write({ language: next });
          }}
          sx={{ width: 170 }}
        >
          {SUPPORTED_LANGUAGES.map((code) => <MenuItem key={code} value={code}>{LANGUAGE_NAMES[code]}</MenuItem>)}
        </Select>
      </Item>
      <Item label="settings.sections.basic.fields.themeMode">
        <Select
          size="small"
          data-testid="setting-theme-mode"
          value={settings?.theme_mode ?? "system"}
          onChange={(e) => void write({ theme_mode: e.target.value })}
          sx={{ width: 170 }}
        >
          {(["light", "dark", "system"] as const).map((m) => <MenuItem key={m} value={m}>{t(`settings.sections.basic.themeModes.${m}`)}</MenuItem>)}
        </Select>
      </Item>
      {onWindows() && (
        <Item label="settings.sections.basic.fields.trayClickEvent">
          <Select size="small" value={settings?.tray_event ?? "main_window"} onChange={(e) => void write({ tray_event: e.target.value })} sx={{ width: 170 }}>
            {TRAY_EVENTS.map((v) => <MenuItem key={v} value={v}>{t(`settings.sections.basic.trayEvents.${v}`)}</MenuItem>)}
          </Select>
        </Item>
      )}
      <Item label="settings.sections.basic.fields.copyEnvType" extra={
        <IconAction label="settings.sections.basic.actions.copyEnv" testId="copy-env" onClick={() =>
          void runFlight("copy-clash-env", () => commands.copyClashEnv(), { successNotice: "shared.feedback.notifications.common.copySuccess" }).catch(() => undefined)}><CopyGlyph /></IconAction>
      }>
        <Select size="small" data-testid="setting-env-type" value={settings?.env_type ?? (onWindows() ? "powershell" : "bash")} onChange={(e) => void write({ env_type: e.target.value })} sx={{ width: 170 }}>
          {ENV_TYPES.map(([v, l]) => <MenuItem key={v} value={v}>{l}</MenuItem>)}
        </Select>
      </Item>
      <Item label="settings.sections.basic.fields.startPage">
        <Select size="small" data-testid="setting-start-page" value={settings?.start_page ?? "/"} onChange={(e) => void write({ start_page: e.target.value })} sx={{ width: 170 }}>
          {ROUTES.map((r) => <MenuItem key={r.path} value={r.path}>{t(r.label)}</MenuItem>)}
        </Select>
      </Item>
      <Item label="settings.sections.basic.fields.startupScript">
        <TextField size="small" value={settings?.startup_script ?? ""} placeholder="-" slotProps={{ input: { readOnly: true } }} sx={{ width: 150 }} />
        {settings?.startup_script ? (
          <Button size="small" onClick={() => void write({ startup_script: "" })}>{t("settings.sections.basic.actions.clear")}</Button>
        ) : (
          <Button size="small" data-testid="startup-browse" onClick={() => void chooseScript()}>{t("settings.sections.basic.actions.browse")}</Button>
        )}
      </Item>
      <Item label="settings.modals.theme.title" onClick={() => dialogs.open("theme-viewer")} />
      <Item label="settings.modals.layout.title" onClick={() => dialogs.open("layout-viewer")} />
      <Item label="settings.modals.misc.title" onClick={() => dialogs.open("misc-viewer")} />
      <Item label="settings.modals.hotkey.title" onClick={() => dialogs.open("hotkey-viewer")} />
      <ThemeDialog open={dialogs.id === "theme-viewer"} onClose={dialogs.close} />
      <LayoutDialog open={dialogs.id === "layout-viewer"} onClose={dialogs.close} />
      <MiscDialog open={dialogs.id === "misc-viewer"} onClose={dialogs.close} />
      <HotkeyDialog open={dialogs.id === "hotkey-viewer"} onClose={dialogs.close} />
    </Section>
  );
}

export function AdvancedSection({ dialogs }: { dialogs: DialogState }) {
  const t = useT();
  const [runtime, setRuntime] = useState<string | null>(null);
  const call = (action: () => Promise<unknown>) => void action().catch((e) => showError(e));
  return (
    <Section title="settings.sections.advanced.title" testId="section-advanced">
      <Item label="settings.modals.backup.title" onClick={() => dialogs.open("backup-viewer")} />
      <Item label="settings.sections.advanced.fields.runtimeConfig" onClick={() => call(async () => setRuntime(await commands.getRuntimeYaml()))} />
      <Item label="settings.sections.advanced.fields.openConfDir" tooltip="settings.sections.advanced.tooltips.openConfDir" onClick={() => call(openAppDir)} />
      <Item label="settings.sections.advanced.fields.openCoreDir" onClick={() => call(openCoreDir)} />
      <Item label="settings.sections.advanced.fields.openLogsDir" onClick={() => call(openLogsDir)} />
      <Item label="settings.sections.advanced.fields.devTools" onClick={() => void runFlight("open-devtools", openDevtools).catch(() => undefined)} />
      <Item label="settings.modals.lightweight.title" onClick={() => dialogs.open("lite-mode-viewer")} />
      <Item label="settings.sections.advanced.fields.exit" onClick={() => void runFlight("exit-app", exitApp).catch(() => undefined)} />
      <Item label="settings.sections.advanced.fields.exportDiagnostics" extra={
        <IconAction label="settings.sections.advanced.fields.exportDiagnostics" testId="export-diagnostics" onClick={() =>
          void runFlight("export-diagnostic-info", exportDiagnosticInfo, { successNotice: "shared.feedback.notifications.common.copySuccess" }).catch(() => undefined)}><CopyGlyph /></IconAction>
      } />
      <Item label="settings.sections.advanced.fields.version" onClick={() =>
        void writeClipboardText(APP_VERSION).then(() => showSuccess("settings.sections.advanced.messages.versionCopied", 1000), (e) => showError(e))}>
        <Typography data-testid="app-version" sx={{ fontSize: 14, color: "text.secondary" }}>{APP_VERSION}</Typography>
      </Item>
      <EditorDialog open={runtime !== null} title={t("settings.sections.advanced.fields.runtimeConfig")} value={runtime ?? ""} language="yaml" readOnly onClose={() => setRuntime(null)} />
      <BackupDialog open={dialogs.id === "backup-viewer"} onClose={dialogs.close} />
      <LightweightDialog open={dialogs.id === "lite-mode-viewer"} onClose={dialogs.close} />
    </Section>
  );
}

const THEME_KEYS = ["primary_color", "secondary_color", "primary_text", "secondary_text", "info_color", "warning_color", "error_color", "success_color"] as const;
const THEME_HINTS: Record<"light" | "dark", Record<(typeof THEME_KEYS)[number], string>> = {
  light: { primary_color: "#007A60", secondary_color: "#F56521", primary_text: "#000000", secondary_text: "#3C3C4399", info_color: "#007A60", error_color: "#FF3B30", warning_color: "#FF9500", success_color: "#06943D" },
  dark: { primary_color: "#3DC6A3", secondary_color: "#FF9F0A", primary_text: "#FFFFFF", secondary_text: "#EBEBF599", info_color: "#3DC6A3", error_color: "#FF453A", warning_color: "#FF9F0A", success_color: "#30D158" },
};
const EMPTY_THEME: IKestrinTheme = {
  primary_color: null, secondary_color: null, primary_text: null, secondary_text: null, info_color: null, error_color: null,
  warning_color: null, success_color: null, font_family: null, css_injection: null,
};

function ThemeDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const t = useT();
  const { settings, write } = useBoundKestrin();
  const { mode } = useThemeMode();
  const [theme, setTheme] = useState<IKestrinTheme>(EMPTY_THEME);
  const [css, setCss] = useState<string | null>(null);
  useEffect(() => {
    if (open) setTheme({ ...EMPTY_THEME, ...(settings?.theme_setting ?? {}) });
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps
  const save = async () => {
    if (await write({ theme_setting: theme })) onClose();
  };
  const field = (key: keyof IKestrinTheme, hint?: string) => (
    <TextField
      size="small"
      value={theme[key] ?? ""}
      placeholder={hint}
      onChange={(e) => setTheme((th) => ({ ...th, [key]: e.target.value }))}
      onKeyDown={(e) => e.key === "Enter" && void save()}
      slotProps={{ htmlInput: { "data-testid": `theme-${key}` } }}
      sx={{ width: 180 }}
    />
  );
  return (
    <SettingsDialog open={open} title="settings.modals.theme.title" testId="theme-viewer" onClose={onClose} onSave={() => void save()}>
      {THEME_KEYS.map((key) => (
        <Item key={key} label={`settings.modals.theme.fields.${key}`}>{field(key, THEME_HINTS[mode][key])}</Item>
      ))}
      <Item label="settings.modals.theme.fields.font_family">{field("font_family")}</Item>
      <Item label="settings.modals.theme.fields.css_injection">
        <Button size="small" variant="outlined" onClick={() => setCss(theme.css_injection ?? "")}>{t("settings.modals.theme.actions.editCss")}</Button>
      </Item>
      <EditorDialog
        open={css !== null}
        title={t("settings.modals.theme.actions.editCss")}
        value={css ?? ""}
        language="css"
        path="theme-css.css"
        onChange={setCss}
        onSave={async () => {
          setTheme((th) => ({ ...th, css_injection: css }));
          setCss(null);
        }}
        onClose={() => setCss(null)}
      />
    </SettingsDialog>
  );
}

const POSITIONS = [
  ["top-right", "settings.modals.layout.options.topRight"],
  ["top-left", "settings.modals.layout.options.topLeft"],
  ["bottom-right", "settings.modals.layout.options.bottomRight"],
  ["bottom-left", "settings.modals.layout.options.bottomLeft"],
] as const;
const MENU_ICONS = [
  ["monochrome", "settings.modals.layout.options.monochrome"],
  ["colorful", "settings.modals.layout.options.colorful"],
  ["disable", "settings.modals.layout.options.disable"],
] as const;
const TRAY_MODES = [
  ["default", "settings.modals.layout.options.default"],
  ["inline", "settings.modals.layout.options.inline"],
  ["disable", "settings.modals.layout.options.disable"],
] as const;

const TRAY_ICONS = [
  ["common", "common_tray_icon", "settings.modals.layout.fields.commonTrayIcon"],
  ["sysproxy", "sysproxy_tray_icon", "settings.modals.layout.fields.sysproxyTrayIcon"],
  ["tun", "tun_tray_icon", "settings.modals.layout.fields.tunTrayIcon"],
] as const;

// A custom tray picture: Browse copies a png or ico into the icons folder
// under a new stamp and switches it on; Clear switches it off.
function TrayIconItem({ name, settingKey, label }: { name: string; settingKey: keyof IKestrin; label: string }) {
  const t = useT();
  const { settings, write } = useBoundKestrin();
  const [stamp, setStamp] = useState(() => localStorage.getItem(iconStampKey(name)));
  // The copy keeps the picked file's extension: the ico when there is one, else the png.
  const [extension, setExtension] = useState<"ico" | "png">("ico");
  const on = settings?.[settingKey] === true;
  const browse = async () => {
    const path = await invoke<string | null>("plugin:dialog|open", {
      options: { directory: false, multiple: false, filters: [{ name: t(label), extensions: ["png", "ico"] }] },
    }).catch((e) => void showError(e));
    if (typeof path !== "string" || !path) return;
    const copied = await runFlight(`copy-icon:${name}`, () => copyIconFile(path, name)).catch(() => undefined);
    if (!copied?.ok) return;
    setStamp(localStorage.getItem(iconStampKey(name)));
    setExtension("ico");
    void write({ [settingKey]: true });
  };
  return (
    <Item label={label}>
      {on && stamp && (
        <Box
          component="img"
          data-testid={`tray-icon-${name}`}
          src={ICONS_PATH + encodeURIComponent(`${name}-${stamp}.${extension}`)}
          alt=""
          onError={() => setExtension("png")}
          sx={{ width: 24, height: 24, objectFit: "contain" }}
        />
      )}
      {on ? (
        <Button size="small" data-testid={`tray-icon-clear-${name}`} onClick={() => void write({ [settingKey]: false })}>
          {t("settings.sections.basic.actions.clear")}
        </Button>
      ) : (
        <Button size="small" data-testid={`tray-icon-browse-${name}`} onClick={() => void browse()}>
          {t("settings.sections.basic.actions.browse")}
        </Button>
      )}
    </Item>
  );
}

function LayoutDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const t = useT();
  const { settings, write } = useBoundKestrin();
  const { decorated, toggleDecorations } = useWindow();
  const [delay, setDelay] = useState("");
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => {
    if (open) setDelay(String(settings?.hover_jump_navigator_delay ?? 280));
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => () => clearTimeout(timer.current), []);

  const toggle = (key: keyof IKestrin, fallback: boolean, testId: string) => (
    <Switch data-testid={testId} checked={(settings?.[key] as boolean | null | undefined) ?? fallback} onChange={(e) => void write({ [key]: e.target.checked })} />
  );
  const select = (key: keyof IKestrin, fallback: string, values: readonly (readonly [string, string])[]) => (
    <Select size="small" value={(settings?.[key] as string | null | undefined) ?? fallback} onChange={(e) => void write({ [key]: e.target.value })} sx={{ width: 150 }}>
      {values.map(([v, label]) => <MenuItem key={v} value={v}>{t(label)}</MenuItem>)}
    </Select>
  );
  const navigatorOn = settings?.enable_hover_jump_navigator ?? true;

  return (
    <SettingsDialog open={open} title="settings.modals.layout.title" testId="layout-viewer" onClose={onClose}>
      <Item label="settings.modals.layout.fields.preferSystemTitlebar">
        <Switch data-testid="layout-decorations" checked={decorated ?? false} onChange={() => void toggleDecorations()} />
      </Item>
      <Item label="settings.modals.layout.fields.trafficGraph">{toggle("traffic_graph", true, "layout-traffic-graph")}</Item>
      <Item label="settings.modals.layout.fields.memoryUsage">{toggle("enable_memory_usage", true, "layout-memory")}</Item>
      <Item label="settings.modals.layout.fields.groupIcon">{toggle("enable_group_icon", true, "layout-group-icon")}</Item>
      <Item label="settings.modals.layout.fields.pauseOnBlur">{toggle("pause_render_traffic_stats_on_blur", true, "layout-pause")}</Item>
      <Item label="settings.modals.layout.fields.noticePosition">
        {select("notice_position", "top-right", POSITIONS)}
      </Item>
      <Item label="settings.modals.layout.fields.hoverNavigator">{toggle("enable_hover_jump_navigator", true, "layout-hover")}</Item>
      <Item label="settings.modals.layout.fields.hoverNavigatorDelay">
        <TextField
          size="small"
          disabled={!navigatorOn}
          value={delay}
          onChange={(e) => {
            const text = e.target.value;
            setDelay(text);
            clearTimeout(timer.current);
            timer.current = setTimeout(() => {
              const value = hoverDelay(text);
              setDelay(String(value));
              void write({ hover_jump_navigator_delay: value });
            }, 400);
          }}
          slotProps={{ htmlInput: { "data-testid": "layout-hover-delay" } }}
          sx={{ width: 100 }}
        />
      </Item>
      <Item label="settings.modals.layout.fields.menuIcon">{select("menu_icon", "monochrome", MENU_ICONS)}</Item>
      <Item label="settings.modals.layout.fields.collapseNavbar">{toggle("collapse_navbar", false, "layout-collapse")}</Item>
      <Item label="settings.modals.layout.fields.trayGroupsMode">
        {select("tray_proxy_groups_display_mode", "default", TRAY_MODES)}
      </Item>
      <Item label="settings.modals.layout.fields.trayInlineModes">{toggle("tray_inline_outbound_modes", false, "layout-tray-inline")}</Item>
      {TRAY_ICONS.map(([name, settingKey, label]) => <TrayIconItem key={name} name={name} settingKey={settingKey} label={label} />)}
    </SettingsDialog>
  );
}

type MiscForm = {
  app_log_level: string; app_log_max_size: string; app_log_max_count: string; auto_close_connection: boolean; auto_switch_selector_group: boolean;
  enable_builtin_enhanced: boolean; proxy_layout_column: number; auto_log_clean: number; enable_auto_delay_detection: boolean;
  auto_delay_detection_interval_minutes: string; default_latency_test: string; default_latency_timeout: string;
};

function miscForm(s: IKestrin | null | undefined): MiscForm {
  return {
    app_log_level: s?.app_log_level ?? "warn",
    app_log_max_size: String(s?.app_log_max_size ?? 128),
    app_log_max_count: String(s?.app_log_max_count ?? 8),
    auto_close_connection: s?.auto_close_connection ?? true,
    auto_switch_selector_group: s?.auto_switch_selector_group ?? true,
    enable_builtin_enhanced: s?.enable_builtin_enhanced ?? true,
    proxy_layout_column: s?.proxy_layout_column ?? 6,
    auto_log_clean: s?.auto_log_clean ?? 0,
    enable_auto_delay_detection: s?.enable_auto_delay_detection ?? false,
    auto_delay_detection_interval_minutes: String(s?.auto_delay_detection_interval_minutes ?? 5),
    default_latency_test: s?.default_latency_test ?? "",
    default_latency_timeout: String(s?.default_latency_timeout ?? 10000),
  };
}

const atLeastOne = (text: string, fallback: number) => {
  const n = Math.round(Number(text));
  return text.trim() === "" || !Number.isFinite(n) ? fallback : Math.max(1, n);
};

export function miscPatch(form: MiscForm): Partial<IKestrin> {
  const interval = Math.round(Number(form.auto_delay_detection_interval_minutes));
  return {
    app_log_level: form.app_log_level,
    app_log_max_size: atLeastOne(form.app_log_max_size, 128),
    app_log_max_count: atLeastOne(form.app_log_max_count, 8),
    auto_close_connection: form.auto_close_connection,
    auto_switch_selector_group: form.auto_switch_selector_group,
    enable_builtin_enhanced: form.enable_builtin_enhanced,
    proxy_layout_column: form.proxy_layout_column,
    auto_log_clean: form.auto_log_clean,
    enable_auto_delay_detection: form.enable_auto_delay_detection,
    auto_delay_detection_interval_minutes: Number.isFinite(interval) && interval > 0 ? interval : 1,
    default_latency_test: form.default_latency_test,
    default_latency_timeout: Math.round(Number(form.default_latency_timeout)) || 10000,
    auto_check_update: false,
  };
}

function MiscDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const t = useT();
  const { settings, write } = useBoundKestrin();
  const [form, setForm] = useState<MiscForm>(() => miscForm(settings));
  useEffect(() => {
    if (open) setForm(miscForm(settings));
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps
  const set = (patch: Partial<MiscForm>) => setForm((f) => ({ ...f, ...patch }));
  const save = async () => {
    if (await write(miscPatch(form))) onClose();
  };
  const sw = (key: keyof MiscForm, testId: string, disabled = false) => (
    <Switch data-testid={testId} disabled={disabled} checked={form[key] as boolean} onChange={(e) => set({ [key]: e.target.checked })} />
  );
  const text = (key: keyof MiscForm, testId: string, disabled = false, placeholder?: string) => (
    <TextField size="small" disabled={disabled} value={form[key] as string} placeholder={placeholder} onChange={(e) => set({ [key]: e.target.value })} slotProps={{ htmlInput: { "data-testid": testId } }} sx={{ width: 160 }} />
  );
  return (
    <SettingsDialog open={open} title="settings.modals.misc.title" testId="misc-viewer" onClose={onClose} onSave={() => void save()}>
      <Item label="settings.modals.misc.fields.appLogLevel">
        <Select size="small" value={form.app_log_level} onChange={(e) => set({ app_log_level: e.target.value })} data-testid="misc-log-level" sx={{ width: 160 }}>
          {["trace", "debug", "info", "warn", "error", "silent"].map((l) => <MenuItem key={l} value={l}>{l[0].toUpperCase() + l.slice(1)}</MenuItem>)}
        </Select>
      </Item>
      <Item label="settings.modals.misc.fields.appLogMaxSize">{text("app_log_max_size", "misc-log-size")}</Item>
      <Item label="settings.modals.misc.fields.appLogMaxCount">{text("app_log_max_count", "misc-log-count")}</Item>
      <Item label="settings.modals.misc.fields.autoCloseConnections" tooltip="settings.modals.misc.tooltips.autoCloseConnections">{sw("auto_close_connection", "misc-auto-close")}</Item>
      <Item label="settings.modals.misc.fields.autoSwitchSelector" tooltip="settings.modals.misc.tooltips.autoSwitchSelector">{sw("auto_switch_selector_group", "misc-auto-switch")}</Item>
      <Item label="settings.modals.misc.fields.builtinEnhanced" tooltip="settings.modals.misc.tooltips.builtinEnhanced">{sw("enable_builtin_enhanced", "misc-builtin")}</Item>
      <Item label="settings.modals.misc.fields.proxyLayoutColumns">
        <Select size="small" value={form.proxy_layout_column} onChange={(e) => set({ proxy_layout_column: Number(e.target.value) })} sx={{ width: 160 }}>
          <MenuItem value={6}>{t("settings.modals.misc.options.autoColumns")}</MenuItem>
          {[1, 2, 3, 4, 5].map((n) => <MenuItem key={n} value={n}>{n}</MenuItem>)}
        </Select>
      </Item>
      <Item label="settings.modals.misc.fields.autoLogClean">
        <Select size="small" value={form.auto_log_clean} onChange={(e) => set({ auto_log_clean: Number(e.target.value) })} sx={{ width: 160 }}>
          <MenuItem value={0}>{t("settings.modals.misc.options.neverClean")}</MenuItem>
          {[1, 7, 30, 90].map((n, i) => <MenuItem key={n} value={i + 1}>{t("settings.modals.misc.options.retainDays", { n })}</MenuItem>)}
        </Select>
      </Item>
      <Item label="settings.modals.misc.fields.autoDelayDetection" tooltip="settings.modals.misc.tooltips.autoDelayDetection">{sw("enable_auto_delay_detection", "misc-auto-delay")}</Item>
      <Item label="settings.modals.misc.fields.autoDelayInterval">{text("auto_delay_detection_interval_minutes", "misc-delay-interval", !form.enable_auto_delay_detection)}</Item>
      <Item label="settings.modals.misc.fields.defaultLatencyTest" tooltip="settings.modals.misc.tooltips.defaultLatencyTest">
        {text("default_latency_test", "misc-latency-test", false, "https://cp.cloudflare.com/generate_204")}
      </Item>
      <Item label="settings.modals.misc.fields.defaultLatencyTimeout">{text("default_latency_timeout", "misc-latency-timeout")}</Item>
    </SettingsDialog>
  );
}

const HOTKEY_FUNCTIONS = [
  "open_or_close_dashboard", "clash_mode_rule", "clash_mode_global", "clash_mode_direct", "toggle_system_proxy", "toggle_tun_mode",
  "entry_lightweight_mode", "reactivate_profiles",
] as const;

function KeyRecorder({ keys, onChange, testId }: { keys: string[]; onChange: (keys: string[]) => void; testId: string }) {
  const pressed = useRef<string[]>([]);
  return (
    <Box sx={{ display: "flex", alignItems: "center", gap: 0.5 }}>
      <Box
        tabIndex={0}
        data-testid={testId}
        onKeyDown={(e) => {
          e.preventDefault();
          const name = pressedKey(e);
          if (name && !pressed.current.includes(name)) pressed.current = [...pressed.current, name];
        }}
        onKeyUp={(e) => {
          e.preventDefault();
          if (pressed.current.length > 0) onChange(pressed.current);
          pressed.current = [];
        }}
        sx={{ minWidth: 170, height: 32, px: 1, border: 1, borderColor: "divider", borderRadius: 1, display: "flex", alignItems: "center", gap: 0.5, "&:focus": { borderColor: "primary.main", outline: "none" } }}
      >
        {keys.map((k) => <Box key={k} component="kbd" sx={{ fontSize: 12, px: 0.5, border: 1, borderColor: "divider", borderRadius: 0.5 }}>{k}</Box>)}
      </Box>
      <IconButton size="small" aria-label="clear" onClick={() => onChange([])}>✕</IconButton>
    </Box>
  );
}

function HotkeyDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { settings, write } = useBoundKestrin();
  const [map, setMap] = useState<Record<string, string[]>>({});
  const [enabled, setEnabled] = useState(true);
  useEffect(() => {
    if (!open) return;
    setMap(readHotkeys(settings?.hotkeys));
    setEnabled(settings?.enable_global_hotkey ?? true);
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps
  const save = async () => {
    const ordered = Object.fromEntries(HOTKEY_FUNCTIONS.map((f) => [f, map[f] ?? []]));
    if (await write({ hotkeys: hotkeyEntries(ordered), enable_global_hotkey: enabled })) onClose();
  };
  return (
    <SettingsDialog open={open} title="settings.modals.hotkey.title" testId="hotkey-viewer" onClose={onClose} onSave={() => void save()}>
      <Item label="settings.modals.hotkey.fields.enable">
        <Switch data-testid="hotkey-enable" checked={enabled} onChange={(e) => setEnabled(e.target.checked)} />
      </Item>
      {HOTKEY_FUNCTIONS.map((func) => (
        <Item key={func} label={`settings.modals.hotkey.functions.${func}`}>
          <KeyRecorder testId={`hotkey-${func}`} keys={map[func] ?? []} onChange={(keys) => setMap((m) => ({ ...m, [func]: keys }))} />
        </Item>
      ))}
    </SettingsDialog>
  );
}

function LightweightDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const t = useT();
  const { settings, write } = useBoundKestrin();
  const [auto, setAuto] = useState(false);
  const [minutes, setMinutes] = useState("10");
  useEffect(() => {
    if (!open) return;
    setAuto(settings?.enable_auto_light_weight_mode ?? false);
    setMinutes(String(settings?.auto_light_weight_minutes ?? 10));
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps
  const n = Number.isFinite(Number(minutes)) && minutes.trim() !== "" ? Math.round(Number(minutes)) : 1;
  const save = async () => {
    if (await write({ enable_auto_light_weight_mode: auto, auto_light_weight_minutes: n })) onClose();
  };
  return (
    <SettingsDialog open={open} title="settings.modals.lightweight.title" testId="lite-mode-viewer" onClose={onClose} onSave={() => void save()}>
      <Item label="settings.modals.lightweight.fields.enterNow">
        <Button size="small" variant="outlined" onClick={() => void runFlight("entry-lightweight-mode", entryLightweightMode).catch(() => undefined)}>
          {t("settings.modals.lightweight.actions.enable")}
        </Button>
      </Item>
      <Item label="settings.modals.lightweight.fields.auto" tooltip="settings.modals.lightweight.tooltips.auto">
        <Switch checked={auto} onChange={(e) => setAuto(e.target.checked)} />
      </Item>
      {auto && (
        <>
          <Item label="settings.modals.lightweight.fields.delay">
            <TextField size="small" value={minutes} onChange={(e) => setMinutes(e.target.value)} sx={{ width: 100 }} />
          </Item>
          <Tooltip title="">
            <Typography sx={{ px: 2, fontSize: 12, color: "text.secondary" }}>{t("settings.modals.lightweight.messages.hint", { n })}</Typography>
          </Tooltip>
        </>
      )}
    </SettingsDialog>
  );
}
