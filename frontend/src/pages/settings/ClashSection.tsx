import { Box, Button, Chip, Dialog, DialogActions, DialogContent, DialogTitle, IconButton, List, ListItemButton, MenuItem, Select, Switch, TextField, ToggleButton, ToggleButtonGroup, Typography } from "@mui/material";
import { useEffect, useState } from "react";
import useSWR from "swr";

import type { YamlMapping } from "../../bindings/commands";
import { useCoreData } from "../../providers/core-data";
import { currentProfile, useClashInfo, useCoreVersion, useProfiles, useRuntimeSummary } from "../../providers/queries";
import { refreshKeys } from "../../services/cache";
import {
  closeAllConnections, commands, getCoreVersion, isCommandFailure, restartCore, saveProxyPorts, setDnsOverride, updateGeo,
} from "../../services/cmds";
import { showError, showSuccess } from "../../services/notice";
import { writeClipboardText, openUrl } from "../../services/shell-plugins";
import { runFlight } from "../../services/single-flight";
import { useT } from "../../services/translate";
import { mixedPort } from "../home/logic";
import { CopyGlyph, IconAction, Item, Section, SettingsDialog, useBoundCore, useBoundKestrin, type DialogState } from "./controls";
import { DnsDialog } from "./DnsDialog";
import { useRuntimeConfigOnOpen } from "./open-read";
import { TunnelsDialog } from "./TunnelsDialog";
import {
  ALWAYS_ORIGINS, checkInfoPorts, checkPorts, corsOrigins, DEFAULT_WEB_UI, logLevelShown, portDigits, randomPort, webUiUrl, type PortForm,
} from "./logic";

const LOG_LEVELS = [
  ["debug", "settings.sections.clash.logLevels.debug"],
  ["info", "settings.sections.clash.logLevels.info"],
  ["warning", "settings.sections.clash.logLevels.warning"],
  ["error", "settings.sections.clash.logLevels.error"],
  ["silent", "settings.sections.clash.logLevels.silent"],
] as const;

function setLogPageLevel(level: string) {
  try {
    const stored = JSON.parse(localStorage.getItem("clash-log") ?? "{}");
    localStorage.setItem("clash-log", JSON.stringify({ ...stored, logLevel: level.toUpperCase() }));
  } catch {
    localStorage.setItem("clash-log", JSON.stringify({ logLevel: level.toUpperCase() }));
  }
}

function useDnsOverride() {
  const { settings, mutateKestrin } = useBoundKestrin();
  const profiles = useProfiles();
  const uid = profiles.data?.current ?? null;
  const [busy, setBusy] = useState(false);
  const [confirm, setConfirm] = useState<string | null>(null);
  const entry = uid ? settings?.profile_dns_settings?.[uid] : undefined;
  const on = entry ? entry.enabled : (settings?.enable_dns_settings ?? false);

  const send = async (enabled: boolean, confirmation: string | null) => {
    if (!uid) return;
    setBusy(true);
    try {
      const outcome = await runFlight("set-dns-override", () => setDnsOverride(uid, enabled, confirmation), { errorNotice: false });
      if (outcome.value?.status === "confirmation_required") setConfirm(outcome.value.source);
    } catch (error) {
      showError(error);
    } finally {
      setBusy(false);
      await Promise.all([mutateKestrin(), refreshKeys(["getClashConfig", "getRuntimeSummary"])]);
    }
  };
  return { on, disabled: !uid || busy, send, confirm, closeConfirm: () => setConfirm(null) };
}

export function ClashSection({ dialogs }: { dialogs: DialogState }) {
  const t = useT();
  const { clashConfig } = useCoreData();
  const { requested, write } = useBoundCore();
  const version = useCoreVersion();
  const dns = useDnsOverride();
  const { settings } = useBoundKestrin();
  const runtime = useRuntimeSummary();
  const info = useClashInfo();
  const core = clashConfig.value as Record<string, unknown> | undefined;
  const value = (key: string, camel: string) => (key in requested ? requested[key] : (core?.[key] ?? core?.[camel]));

  return (
    <Section title="settings.sections.clash.title" testId="section-clash">
      <Item label="settings.sections.clash.form.fields.allowLan" extra={
        <IconAction label="settings.modals.networkInterface.title" testId="open-network-interface-viewer" onClick={() => dialogs.open("network-interface-viewer")}>ⓘ</IconAction>
      }>
        <Switch data-testid="setting-allow-lan" checked={!!value("allow-lan", "allowLan")} onChange={(e) => void write({ "allow-lan": e.target.checked })} />
      </Item>
      <Item label="settings.sections.clash.form.fields.dnsOverwrite" extra={
        <IconAction label="settings.modals.dns.title" testId="open-dns-viewer" onClick={() => dialogs.open("dns-viewer")}>⚙</IconAction>
      }>
        <Switch data-testid="setting-dns-override" checked={dns.on} disabled={dns.disabled} onChange={(e) => void dns.send(e.target.checked, null)} />
      </Item>
      <Item label="settings.sections.clash.form.fields.ipv6">
        <Switch data-testid="setting-ipv6" checked={!!value("ipv6", "ipv6")} onChange={(e) => void write({ ipv6: e.target.checked })} />
      </Item>
      <Item label="settings.sections.clash.form.fields.unifiedDelay">
        <Switch data-testid="setting-unified-delay" checked={!!value("unified-delay", "unifiedDelay")} onChange={(e) => void write({ "unified-delay": e.target.checked })} />
      </Item>
      <Item label="settings.sections.clash.form.fields.logLevel">
        <Select
          size="small"
          data-testid="setting-log-level"
          value={logLevelShown(value("log-level", "logLevel"))}
          onChange={(e) => {
            setLogPageLevel(e.target.value);
            void write({ "log-level": e.target.value });
          }}
          sx={{ width: 120 }}
        >
          {LOG_LEVELS.map(([level, label]) => <MenuItem key={level} value={level}>{t(label)}</MenuItem>)}
        </Select>
      </Item>
      <Item label="settings.sections.clash.form.fields.portConfig" onClick={() => dialogs.open("clash-port-viewer")}>
        <Typography data-testid="setting-mixed-port" sx={{ fontSize: 14, color: "text.secondary" }}>{mixedPort(clashConfig.value, runtime.data, settings, info.data)}</Typography>
      </Item>
      <Item label="settings.sections.clash.form.fields.external" onClick={() => dialogs.open("controller-viewer")} extra={
        <IconAction label="settings.modals.cors.title" testId="open-cors-viewer" onClick={() => dialogs.open("external-controller-cors")}>ⓘ</IconAction>
      } />
      <Item label="settings.sections.clash.form.fields.webUI" onClick={() => dialogs.open("web-ui-viewer")} />
      <Item label="settings.sections.clash.form.fields.clashCore" extra={
        <IconAction label="settings.modals.clashCore.title" testId="open-clash-core-viewer" onClick={() => dialogs.open("clash-core-viewer")}>⚙</IconAction>
      }>
        <Typography data-testid="setting-core-version" sx={{ fontSize: 14, color: "text.secondary" }}>{version.data?.version ?? "-"}</Typography>
      </Item>
      <Item label="settings.sections.clash.form.fields.updateGeoData" entry="settings.sections.clash.form.fields.updateGeoData">
        <Button size="small" data-testid="update-geo" onClick={() => void runFlight("update-geo", updateGeo, { successNotice: "settings.sections.clash.messages.geoDataUpdated" }).catch(() => undefined)}>
          {t("settings.sections.clash.actions.update")}
        </Button>
      </Item>
      <Item label="settings.sections.clash.form.fields.tunnels" onClick={() => dialogs.open("tunnels-viewer")} />
      <PortDialog open={dialogs.id === "clash-port-viewer"} onClose={dialogs.close} />
      <ControllerDialog open={dialogs.id === "controller-viewer"} onClose={dialogs.close} />
      <CorsDialog open={dialogs.id === "external-controller-cors"} onClose={dialogs.close} />
      <WebUiDialog open={dialogs.id === "web-ui-viewer"} onClose={dialogs.close} />
      <CoreDialog open={dialogs.id === "clash-core-viewer"} onClose={dialogs.close} />
      <NetworkInterfaceDialog open={dialogs.id === "network-interface-viewer"} onClose={dialogs.close} />
      <DnsDialog open={dialogs.id === "dns-viewer"} onClose={dialogs.close} overrideOn={dns.on} />
      <TunnelsDialog open={dialogs.id === "tunnels-viewer"} onClose={dialogs.close} />
      <Dialog open={dns.confirm !== null} onClose={dns.closeConfirm} data-testid="dns-override-confirm">
        <DialogTitle>{t("settings.modals.dns.confirm.title")}</DialogTitle>
        <DialogContent>
          <Typography sx={{ fontSize: 14 }}>{t("settings.modals.dns.confirm.message")}</Typography>
        </DialogContent>
        <DialogActions>
          <Button data-testid="dns-override-keep" onClick={dns.closeConfirm}>{t("settings.modals.dns.confirm.keep")}</Button>
          <Button
            data-testid="dns-override-enable"
            variant="contained"
            onClick={() => {
              const source = dns.confirm;
              dns.closeConfirm();
              void dns.send(true, source);
            }}
          >
            {t("settings.modals.dns.confirm.enable")}
          </Button>
        </DialogActions>
      </Dialog>
    </Section>
  );
}

function portForm(settings: ReturnType<typeof useBoundKestrin>["settings"], infoMixed: number | undefined): PortForm {
  return {
    mixed: String(settings?.kestrin_mixed_port ?? infoMixed ?? 7897),
    socks: { enabled: settings?.kestrin_socks_enabled ?? false, port: String(settings?.kestrin_socks_port ?? 7898) },
    http: { enabled: settings?.kestrin_http_enabled ?? false, port: String(settings?.kestrin_port ?? 7899) },
    redir: { enabled: settings?.kestrin_redir_enabled ?? false, port: String(settings?.kestrin_redir_port ?? 7895) },
    tproxy: { enabled: settings?.kestrin_tproxy_enabled ?? false, port: String(settings?.kestrin_tproxy_port ?? 7896) },
  };
}

const INBOUNDS = [
  ["socks", "settings.modals.clashPort.fields.socks"],
  ["http", "settings.modals.clashPort.fields.http"],
  ["redir", "settings.modals.clashPort.fields.redir"],
  ["tproxy", "settings.modals.clashPort.fields.tproxy"],
] as const;

function PortDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const t = useT();
  const { settings, mutateKestrin } = useBoundKestrin();
  const info = useClashInfo();
  const [form, setForm] = useState<PortForm>(() => portForm(settings, info.data?.mixed_port));
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    if (open) setForm(portForm(settings, info.data?.mixed_port));
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps
  const running = info.data?.mixed_port;

  const save = async () => {
    const refusal = checkPorts(form);
    if (refusal) return showError(refusal.key);
    const toggle = (i: { enabled: boolean; port: string }) => ({ enabled: i.enabled, port: Number(i.port) });
    setSaving(true);
    try {
      const result = await runFlight(
        "save-proxy-ports",
        () => saveProxyPorts({ mixedPort: Number(form.mixed), socks: toggle(form.socks), http: toggle(form.http), redir: toggle(form.redir), tproxy: toggle(form.tproxy) }),
        { errorNotice: false },
      );
      if (result.value?.status === "conflict") {
        showError("settings.modals.clashPort.messages.portInUse", { port: result.value.port });
        return;
      }
      onClose();
      showSuccess("settings.modals.clashPort.messages.saved");
      await Promise.all([mutateKestrin(), info.mutate(), refreshKeys(["getClashConfig", "getRuntimeSummary"])]);
    } catch (error) {
      showError("settings.modals.clashPort.messages.saveFailed", error);
    } finally {
      setSaving(false);
    }
  };

  const portInput = (value: string, onChange: (v: string) => void, testId: string) => (
    <Box sx={{ display: "flex", alignItems: "center", gap: 0.5 }}>
      <TextField size="small" value={value} onChange={(e) => onChange(portDigits(e.target.value))} slotProps={{ htmlInput: { "data-testid": testId } }} sx={{ width: 100 }} />
      <IconAction label="settings.modals.clashPort.actions.random" testId={`${testId}-random`} onClick={() => onChange(String(randomPort()))}>⟳</IconAction>
    </Box>
  );

  return (
    <SettingsDialog open={open} title="settings.modals.clashPort.title" testId="clash-port-viewer" onClose={onClose} onSave={() => void save()} saving={saving}>
      <Item
        label="settings.modals.clashPort.fields.mixed"
        entry="port-random"
        secondary={running !== undefined && String(running) !== form.mixed ? t("settings.modals.clashPort.fields.currentlyUsing", { port: running }) : undefined}
      >
        {portInput(form.mixed, (mixed) => setForm((f) => ({ ...f, mixed })), "port-mixed")}
      </Item>
      {INBOUNDS.map(([key, label]) => (
        <Item key={key} label={label}>
          <Switch
            data-testid={`port-${key}-enabled`}
            checked={form[key].enabled}
            onChange={(e) => setForm((f) => ({ ...f, [key]: { ...f[key], enabled: e.target.checked } }))}
          />
          {portInput(form[key].port, (port) => setForm((f) => ({ ...f, [key]: { ...f[key], port } })), `port-${key}`)}
        </Item>
      ))}
    </SettingsDialog>
  );
}

function ControllerDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const t = useT();
  const { settings, write } = useBoundKestrin();
  const info = useClashInfo();
  const [enabled, setEnabled] = useState(false);
  const [address, setAddress] = useState("");
  const [secret, setSecret] = useState("");
  // The fields come once the controller's address is read, so a read that
  // answers late cannot overwrite what was typed meanwhile; a failed read
  // leaves the last known values to edit.
  const [ready, setReady] = useState(false);
  useEffect(() => {
    if (!open) return;
    let current = true;
    setReady(false);
    setEnabled(!!settings?.enable_external_controller);
    void info
      .mutate()
      .catch(() => info.data)
      .then((data) => {
        if (!current) return;
        setAddress(data?.server ?? "");
        setSecret(data?.secret ?? "");
        setReady(true);
      });
    return () => {
      current = false;
    };
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps

  const copy = async (text: string, done: string) => {
    try {
      await writeClipboardText(text);
      showSuccess(done, 2000);
    } catch {
      showError("settings.modals.controller.messages.copyFailed", 2000);
    }
  };

  const writeInfo = async (patch: Record<string, unknown>) => {
    const refusal = checkInfoPorts(patch);
    if (refusal) throw new Error(t(refusal.key));
    const touched = ["port", "socks-port", "mixed-port", "redir-port", "tproxy-port", "external-controller", "secret"].some((k) => k in patch);
    if (!touched) return;
    await runFlight("patch-clash-info", () => commands.patchClashConfig(patch as YamlMapping), { errorNotice: false });
    await Promise.all([info.mutate(), refreshKeys(["getClashConfig", "getRuntimeSummary"])]);
  };

  const save = async () => {
    if (enabled && address.trim() === "") return showError("settings.modals.controller.messages.addressRequired");
    if (enabled && secret.trim() === "") return showError("settings.modals.controller.messages.secretRequired");
    if (!(await write({ enable_external_controller: enabled }))) return;
    try {
      await writeInfo(enabled ? { "external-controller": address, secret } : { "external-controller": "" });
      showSuccess("settings.modals.controller.messages.saved");
      onClose();
    } catch (error) {
      showError("settings.modals.controller.messages.saveFailed", 4000, error);
    }
  };

  return (
    <SettingsDialog open={open} title="settings.modals.controller.title" testId="controller-viewer" onClose={onClose} onSave={() => void save()} loading={!ready}>
      <Item label="settings.modals.controller.fields.enable">
        <Switch data-testid="controller-enable" checked={enabled} onChange={(e) => setEnabled(e.target.checked)} />
      </Item>
      <Item label="settings.modals.controller.fields.address">
        <TextField size="small" disabled={!enabled} value={address} placeholder={t("settings.modals.controller.placeholders.required")} onChange={(e) => setAddress(e.target.value)} slotProps={{ htmlInput: { "data-testid": "controller-address" } }} sx={{ width: 200 }} />
        <IconAction label="settings.modals.controller.actions.copy" testId="controller-copy-address" onClick={() => void copy(address, "settings.modals.controller.messages.addressCopied")}><CopyGlyph /></IconAction>
      </Item>
      <Item label="settings.modals.controller.fields.secret">
        <TextField size="small" disabled={!enabled} value={secret} placeholder={t("settings.modals.controller.placeholders.recommended")} onChange={(e) => setSecret(e.target.value)} slotProps={{ htmlInput: { "data-testid": "controller-secret" } }} sx={{ width: 200 }} />
        <IconAction label="settings.modals.controller.actions.copy" testId="controller-copy-secret" onClick={() => void copy(secret, "settings.modals.controller.messages.secretCopied")}><CopyGlyph /></IconAction>
      </Item>
    </SettingsDialog>
  );
}

function CorsDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const t = useT();
  const [privateNet, setPrivateNet] = useState(true);
  const [origins, setOrigins] = useState<string[]>([]);
  const ready = useRuntimeConfigOnOpen(open, (runtime) => {
    const cors = (runtime?.["external-controller-cors"] ?? {}) as Record<string, unknown>;
    setPrivateNet(typeof cors["allow-private-network"] === "boolean" ? (cors["allow-private-network"] as boolean) : true);
    const list = Array.isArray(cors["allow-origins"]) ? (cors["allow-origins"] as unknown[]).map(String) : [];
    setOrigins(list.filter((o) => !ALWAYS_ORIGINS.includes(o)));
  });

  const save = async () => {
    try {
      await runFlight("patch-clash-config", () =>
        commands.patchClashConfig({ "external-controller-cors": { "allow-private-network": privateNet, "allow-origins": corsOrigins(origins) } }), { errorNotice: false });
      await runFlight("restart-core", restartCore, { errorNotice: false });
      await refreshKeys(["getClashConfig", "getRuntimeSummary"]);
      showSuccess("settings.modals.controller.messages.saved");
      onClose();
    } catch (error) {
      showError("settings.modals.controller.messages.saveFailed", error);
    }
  };

  return (
    <SettingsDialog open={open} title="settings.modals.cors.title" testId="external-controller-cors" onClose={onClose} onSave={() => void save()} loading={!ready}>
      <Item label="settings.modals.cors.fields.allowPrivateNetwork">
        <Switch data-testid="cors-private" checked={privateNet} onChange={(e) => setPrivateNet(e.target.checked)} />
      </Item>
      <Item label="settings.modals.cors.fields.allowedOrigins">
        <Button size="small" data-testid="cors-add" onClick={() => setOrigins((o) => [...o, ""])}>{t("settings.modals.cors.actions.add")}</Button>
      </Item>
      {origins.map((origin, i) => (
        <Box key={i} sx={{ display: "flex", gap: 1, px: 2, py: 0.5 }}>
          <TextField
            fullWidth
            size="small"
            value={origin}
            placeholder={t("settings.modals.cors.placeholders.origin")}
            onChange={(e) => setOrigins((o) => o.map((x, j) => (j === i ? e.target.value : x)))}
            slotProps={{ htmlInput: { "data-testid": "cors-origin" } }}
          />
          <IconAction label="settings.modals.cors.actions.delete" onClick={() => setOrigins((o) => o.filter((_, j) => j !== i))}>✕</IconAction>
        </Box>
      ))}
      <Typography sx={{ px: 2, pt: 1, fontSize: 12, color: "text.secondary" }} data-testid="cors-always">
        {t("settings.modals.cors.messages.alwaysIncluded", { urls: ALWAYS_ORIGINS.join(", ") })}
      </Typography>
    </SettingsDialog>
  );
}

function WebUiDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const t = useT();
  const { settings, write } = useBoundKestrin();
  const info = useClashInfo();
  const list = settings?.web_ui_list ?? DEFAULT_WEB_UI;
  const [editing, setEditing] = useState<{ index: number; text: string } | null>(null);

  const openEntry = async (template: string) => {
    try {
      const resolved = webUiUrl(template, template.includes("%port") || template.includes("%secret") ? (info.data ?? (await info.mutate())) : undefined);
      if ("refusal" in resolved) return showError("settings.modals.webUI.messages.openFailed", t(resolved.refusal.key, resolved.refusal.params));
      if (!/^https?:\/\//i.test(resolved.url)) return showError("settings.modals.webUI.messages.openFailed");
      await openUrl(resolved.url);
    } catch (error) {
      showError("settings.modals.webUI.messages.openFailed", error);
    }
  };
  const commit = (next: string[]) => void write({ web_ui_list: next });

  return (
    <SettingsDialog
      open={open}
      title="settings.modals.webUI.title"
      testId="web-ui-viewer"
      onClose={onClose}
      actions={<Button size="small" variant="contained" data-setting="web-ui-new" data-testid="web-ui-new" onClick={() => setEditing({ index: -1, text: "" })}>{t("settings.modals.webUI.actions.new")}</Button>}
    >
      {editing?.index === -1 && (
        <WebUiEditor text={editing.text} onChange={(text) => setEditing({ index: -1, text })} onCancel={() => setEditing(null)} onSave={() => { commit([...list, editing.text]); setEditing(null); }} />
      )}
      {list.length === 0 && editing === null && (
        <Typography sx={{ p: 2, fontSize: 13, color: "text.secondary" }}>{t("settings.modals.webUI.messages.placeholderHint")}</Typography>
      )}
      {list.map((entry, i) =>
        editing?.index === i ? (
          <WebUiEditor key={i} text={editing.text} onChange={(text) => setEditing({ index: i, text })} onCancel={() => setEditing(null)} onSave={() => { commit(list.map((x, j) => (j === i ? editing.text : x))); setEditing(null); }} />
        ) : (
          <Box key={i} data-testid="web-ui-entry" sx={{ display: "flex", alignItems: "center", px: 1, py: 0.5, borderBottom: 1, borderColor: "divider" }}>
            <Typography sx={{ flex: 1, fontSize: 13, wordBreak: "break-all" }}>{entry}</Typography>
            <IconAction label="settings.modals.webUI.actions.open" testId="web-ui-open" onClick={() => void openEntry(entry)}>↗</IconAction>
            <IconAction label="settings.modals.webUI.actions.edit" testId="web-ui-edit" onClick={() => setEditing({ index: i, text: entry })}>✎</IconAction>
            <IconAction label="settings.modals.webUI.actions.delete" testId="web-ui-delete" onClick={() => commit(list.filter((_, j) => j !== i))}>✕</IconAction>
          </Box>
        ),
      )}
    </SettingsDialog>
  );
}

function WebUiEditor({ text, onChange, onSave, onCancel }: { text: string; onChange: (t: string) => void; onSave: () => void; onCancel: () => void }) {
  const t = useT();
  return (
    <Box sx={{ display: "flex", gap: 1, p: 1 }}>
      <TextField fullWidth size="small" autoFocus value={text} placeholder={t("settings.modals.webUI.placeholders.template")} onChange={(e) => onChange(e.target.value)} slotProps={{ htmlInput: { "data-testid": "web-ui-input" } }} />
      <Button size="small" data-testid="web-ui-save" onClick={onSave}>{t("shared.actions.save")}</Button>
      <Button size="small" onClick={onCancel}>{t("shared.actions.cancel")}</Button>
    </Box>
  );
}

const CORES = [
  ["kestrin-mihomo", "Mihomo", "settings.modals.clashCore.variants.release"],
  ["kestrin-mihomo-alpha", "Mihomo Alpha", "settings.modals.clashCore.variants.alpha"],
] as const;

function CoreDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const t = useT();
  const { settings, mutateKestrin } = useBoundKestrin();
  const version = useCoreVersion();
  const [busy, setBusy] = useState<string | null>(null);
  const current = settings?.clash_core ?? "kestrin-mihomo";

  const change = async (clashCore: string) => {
    if (clashCore === current || busy) return;
    setBusy("change");
    void closeAllConnections().catch(() => undefined);
    try {
      const result = await runFlight("change-clash-core", () => commands.changeClashCore(clashCore), { errorNotice: false });
      if (result.value !== null && result.value !== undefined) {
        showError(isCommandFailure(result.value) ? result.value : String(result.value));
        return;
      }
      await mutateKestrin();
      setTimeout(() => void Promise.all([refreshKeys(["getClashConfig", "getRuntimeSummary"]), version.mutate(getCoreVersion())]), 500);
    } catch (error) {
      showError(error);
    } finally {
      setBusy(null);
    }
  };
  const upgrade = async () => {
    setBusy("upgrade");
    try {
      const result = await runFlight("upgrade-clash-core", () => commands.upgradeClashCore(false), { errorNotice: false });
      showSuccess(result.value?.upgraded ? "settings.modals.clashCore.messages.upgraded" : "settings.modals.clashCore.messages.latest");
      await version.mutate();
    } catch (error) {
      showError(error);
    } finally {
      setBusy(null);
    }
  };
  const restart = async () => {
    setBusy("restart");
    try {
      await runFlight("restart-core", restartCore, { errorNotice: false });
      showSuccess("settings.modals.clashCore.messages.restarted");
      await version.mutate();
    } catch (error) {
      showError(error);
    } finally {
      setBusy(null);
    }
  };

  return (
    <SettingsDialog
      open={open}
      title="settings.modals.clashCore.title"
      testId="clash-core-viewer"
      onClose={onClose}
      actions={
        <>
          <Button size="small" variant="outlined" data-setting="core-upgrade" data-testid="core-upgrade" disabled={busy !== null} onClick={() => void upgrade()}>{t("settings.modals.clashCore.actions.upgrade")}</Button>
          <Button size="small" variant="outlined" data-setting="core-restart" data-testid="core-restart" disabled={busy !== null} onClick={() => void restart()}>{t("settings.modals.clashCore.actions.restart")}</Button>
        </>
      }
    >
      <List>
        {CORES.map(([value, name, chip]) => (
          <ListItemButton key={value} data-testid={`core-${value}`} selected={current === value} disabled={busy !== null} onClick={() => void change(value)}>
            <Box sx={{ flex: 1 }}>
              <Typography sx={{ fontWeight: 600 }}>{name}</Typography>
              <Typography sx={{ fontSize: 12, color: "text.secondary" }}>/{value}</Typography>
            </Box>
            <Chip size="small" label={t(chip)} />
          </ListItemButton>
        ))}
      </List>
      <Typography data-testid="core-dialog-version" sx={{ px: 2, fontSize: 13, color: "text.secondary" }}>{version.data?.version ?? "-"}</Typography>
    </SettingsDialog>
  );
}

function NetworkInterfaceDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const t = useT();
  const [v6, setV6] = useState(false);
  const list = useSWR(open ? ["getNetworkInterfacesInfo"] : null, () => commands.getNetworkInterfacesInfo());
  const copy = (text: string) =>
    void writeClipboardText(text).then(() => showSuccess("shared.feedback.notifications.common.copySuccess", 1000), (e) => showError(e));
  return (
    <SettingsDialog
      open={open}
      title="settings.modals.networkInterface.title"
      testId="network-interface-viewer"
      onClose={onClose}
      actions={
        <ToggleButtonGroup exclusive size="small" value={v6 ? "v6" : "v4"} onChange={(_, v) => v && setV6(v === "v6")}>
          <ToggleButton value="v4">{t("settings.modals.networkInterface.ipv4")}</ToggleButton>
          <ToggleButton value="v6">{t("settings.modals.networkInterface.ipv6")}</ToggleButton>
        </ToggleButtonGroup>
      }
    >
      {(list.data ?? []).map((iface) => (
        <Box key={iface.name} data-testid="network-interface" sx={{ mb: 1.5 }}>
          <Typography sx={{ fontWeight: 700 }}>{iface.name}</Typography>
          {iface.addr.filter((a) => (v6 ? "V6" in a : "V4" in a)).map((a) => {
            const ip = "V4" in a ? a.V4.ip : a.V6.ip;
            return (
              <Box key={ip} sx={{ display: "flex", alignItems: "center", gap: 1 }}>
                <Typography sx={{ fontSize: 13, width: 110, color: "text.secondary" }}>{t("settings.modals.networkInterface.ipAddress")}</Typography>
                <Typography sx={{ fontSize: 13, flex: 1 }}>{ip}</Typography>
                <IconAction label="settings.modals.controller.actions.copy" onClick={() => copy(ip)}><CopyGlyph /></IconAction>
              </Box>
            );
          })}
          {iface.mac_addr && (
            <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
              <Typography sx={{ fontSize: 13, width: 110, color: "text.secondary" }}>{t("settings.modals.networkInterface.macAddress")}</Typography>
              <Typography sx={{ fontSize: 13, flex: 1 }}>{iface.mac_addr}</Typography>
              <IconAction label="settings.modals.controller.actions.copy" onClick={() => copy(iface.mac_addr ?? "")}><CopyGlyph /></IconAction>
            </Box>
          )}
        </Box>
      ))}
    </SettingsDialog>
  );
}
