import { Autocomplete, Box, Button, Chip, MenuItem, Select, Switch, TextField, ToggleButton, ToggleButtonGroup, Tooltip, Typography } from "@mui/material";
import { useEffect, useMemo, useState } from "react";
import useSWR from "swr";

import type { YamlMapping } from "../../bindings/commands";
import { EditorDialog } from "../../components/editor/EditorDialog";
import { commands, enhanceProfiles } from "../../services/cmds";
import { showError, showSuccess } from "../../services/notice";
import { runFlight } from "../../services/single-flight";
import { useT } from "../../services/translate";
import { useNetworkSwitches } from "../home/cards/NetworkCard";
import { IconAction, Item, Section, SettingsDialog, useBoundKestrin, type DialogState } from "./controls";
import { useRuntimeConfigOnOpen } from "./open-read";
import {
  DEFAULT_BYPASS_WINDOWS, PAC_TEMPLATE, splitCidrs, sysproxyForm, sysproxyPatch, TUN_DEFAULTS, tunBlock, tunForm, validBypass, validCidr,
  type SysproxyForm, type TunForm,
} from "./logic";

export function SystemSection({ dialogs }: { dialogs: DialogState }) {
  const { settings, write } = useBoundKestrin();
  const { sysOn, tunOn, toggleSystem, toggleTun } = useNetworkSwitches();
  return (
    <Section title="settings.sections.system.title" testId="section-system">
      <Item label="settings.sections.system.toggles.tunMode" extra={
        <IconAction label="settings.sections.system.tunSettings" testId="open-tun-viewer" onClick={() => dialogs.open("tun-viewer")}>⚙</IconAction>
      }>
        <Switch data-testid="setting-tun" checked={tunOn} onChange={(e) => toggleTun(e.target.checked)} />
      </Item>
      <Item label="settings.sections.system.toggles.systemProxy" extra={
        <IconAction label="settings.sections.system.sysproxySettings" testId="open-sysproxy-viewer" onClick={() => dialogs.open("sysproxy-viewer")}>⚙</IconAction>
      }>
        <Switch data-testid="setting-sysproxy" checked={sysOn} onChange={(e) => toggleSystem(e.target.checked)} />
      </Item>
      <Item label="settings.sections.system.fields.autoLaunch">
        <Switch data-testid="setting-auto-launch" checked={!!settings?.enable_auto_launch} onChange={(e) => void write({ enable_auto_launch: e.target.checked })} />
      </Item>
      <Item label="settings.sections.system.fields.silentStart" tooltip="settings.sections.system.tooltips.silentStart">
        <Switch data-testid="setting-silent-start" checked={!!settings?.enable_silent_start} onChange={(e) => void write({ enable_silent_start: e.target.checked })} />
      </Item>
      <SysproxyDialog open={dialogs.id === "sysproxy-viewer"} onClose={dialogs.close} />
      <TunDialog open={dialogs.id === "tun-viewer"} onClose={dialogs.close} />
    </Section>
  );
}

function hostSuggestions(hostname: string | undefined, interfaces: Awaited<ReturnType<typeof commands.getNetworkInterfacesInfo>> | undefined): string[] {
  const out = ["127.0.0.1", "localhost"];
  if (hostname && hostname !== "127.0.0.1" && hostname !== "localhost") out.push(`${hostname}.local`);
  for (const iface of interfaces ?? []) {
    for (const addr of iface.addr) {
      const ip = "V4" in addr ? addr.V4.ip : addr.V6.ip;
      if (!out.includes(ip)) out.push(ip);
    }
  }
  return out;
}

function SysproxyDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const t = useT();
  const { settings, mutateKestrin, patchKestrin } = useBoundKestrin();
  const { indicator, mixed, pacPort, refreshProxyState } = useNetworkSwitches();
  const [form, setForm] = useState<SysproxyForm>(() => sysproxyForm(settings));
  const [editPac, setEditPac] = useState(false);
  const [pacDraft, setPacDraft] = useState("");
  const hostname = useSWR(open ? ["getSystemHostname"] : null, () => commands.getSystemHostname());
  const interfaces = useSWR(open ? ["getNetworkInterfacesInfo"] : null, () => commands.getNetworkInterfacesInfo());
  useEffect(() => {
    if (open) setForm(sysproxyForm(settings));
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps

  const enabled = !!settings?.enable_system_proxy;
  const bypassBad = form.enable_bypass_check && !form.use_default_bypass && !validBypass(form.system_proxy_bypass);
  const set = (patch: Partial<SysproxyForm>) => setForm((f) => ({ ...f, ...patch }));
  const host = form.proxy_host || "127.0.0.1";

  const save = () => {
    const result = sysproxyPatch(form, settings);
    if ("refusal" in result) {
      showError(result.refusal.key);
      return;
    }
    onClose();
    if (Object.keys(result.patch).length === 0) return;
    const before = settings;
    void mutateKestrin((current) => ({ ...(current as NonNullable<typeof current>), ...result.patch }));
    void patchKestrin(result.patch)
      .catch((error) => {
        void mutateKestrin(() => before as NonNullable<typeof before>);
        showError(error);
      })
      .finally(() => void refreshProxyState());
  };

  return (
    <SettingsDialog open={open} title="settings.modals.sysproxy.title" testId="sysproxy-viewer" onClose={onClose} onSave={save}>
      <Box data-setting="sysproxy-status" sx={{ p: 1.5, mb: 1, border: 1, borderColor: "divider", borderRadius: 1 }}>
        <Typography sx={{ fontWeight: 600, fontSize: 14 }}>{t("settings.modals.sysproxy.fields.currentProxy")}</Typography>
        <Typography data-testid="sysproxy-enable-status" sx={{ fontSize: 13 }}>
          {t("settings.modals.sysproxy.fields.enableStatus")} {t(indicator ? "settings.modals.sysproxy.fields.enabled" : "settings.modals.sysproxy.fields.disabled")}
        </Typography>
        <Typography data-testid="sysproxy-address" sx={{ fontSize: 13 }}>
          {form.proxy_auto_config
            ? `${t("settings.modals.sysproxy.fields.pacUrl")}http://${host}:${pacPort ?? "-"}/commands/pac`
            : `${t("settings.modals.sysproxy.fields.serverAddr")}${host}:${mixed}`}
        </Typography>
      </Box>
      <Item label="settings.modals.sysproxy.fields.proxyHost">
        <Autocomplete
          freeSolo
          size="small"
          options={hostSuggestions(hostname.data, interfaces.data)}
          inputValue={form.proxy_host}
          onInputChange={(_, value) => set({ proxy_host: value })}
          sx={{ width: 220 }}
          renderInput={(params) => <TextField {...params} slotProps={{ ...params.slotProps, htmlInput: { ...params.slotProps.htmlInput, "data-testid": "sysproxy-host" } }} placeholder="127.0.0.1" />}
        />
      </Item>
      <Item label="settings.modals.sysproxy.fields.usePacMode">
        <Switch data-testid="sysproxy-pac" disabled={!enabled} checked={form.proxy_auto_config} onChange={(e) => set({ proxy_auto_config: e.target.checked })} />
      </Item>
      <Item label="settings.modals.sysproxy.fields.proxyGuard" tooltip="settings.modals.sysproxy.tooltips.proxyGuard">
        <Switch data-testid="sysproxy-guard" disabled={!enabled} checked={form.enable_proxy_guard} onChange={(e) => set({ enable_proxy_guard: e.target.checked })} />
      </Item>
      <Item label="settings.modals.sysproxy.fields.guardDuration">
        <TextField
          size="small"
          disabled={!enabled}
          value={String(form.proxy_guard_duration)}
          onChange={(e) => set({ proxy_guard_duration: Number(e.target.value.replace(/\D/g, "") || "0") })}
          slotProps={{ htmlInput: { "data-testid": "sysproxy-duration" } }}
          sx={{ width: 100 }}
        />
      </Item>
      {!form.proxy_auto_config && (
        <>
          <Item label="settings.modals.sysproxy.fields.alwaysUseDefaultBypass">
            <Switch
              data-testid="sysproxy-default-bypass"
              disabled={!enabled}
              checked={form.use_default_bypass}
              onChange={(e) => set({ use_default_bypass: e.target.checked, ...(!e.target.checked && form.system_proxy_bypass === "" ? { system_proxy_bypass: DEFAULT_BYPASS_WINDOWS } : {}) })}
            />
          </Item>
          <Item label="settings.modals.sysproxy.fields.proxyBypassCheck">
            <Switch data-testid="sysproxy-bypass-check" disabled={!enabled} checked={form.enable_bypass_check} onChange={(e) => set({ enable_bypass_check: e.target.checked })} />
          </Item>
          {form.use_default_bypass ? (
            <Box sx={{ px: 2, py: 1 }}>
              <Typography sx={{ fontSize: 13, mb: 0.5 }}>{t("settings.modals.sysproxy.fields.bypass")}</Typography>
              <Box sx={{ display: "flex", flexWrap: "wrap", gap: 0.5 }}>
                {DEFAULT_BYPASS_WINDOWS.split(";").map((item) => <Chip key={item} size="small" label={item} />)}
              </Box>
            </Box>
          ) : (
            <Box sx={{ px: 2, py: 1 }}>
              <Typography sx={{ fontSize: 13, mb: 0.5 }}>{t("settings.modals.sysproxy.fields.proxyBypass")}</Typography>
              <TextField
                fullWidth
                multiline
                minRows={3}
                size="small"
                disabled={!enabled}
                value={form.system_proxy_bypass}
                error={bypassBad}
                helperText={bypassBad ? t("settings.modals.sysproxy.messages.invalidBypass") : undefined}
                onChange={(e) => set({ system_proxy_bypass: e.target.value })}
                slotProps={{ htmlInput: { "data-testid": "sysproxy-bypass" } }}
              />
            </Box>
          )}
        </>
      )}
      {form.proxy_auto_config && (
        <Item label="settings.modals.sysproxy.fields.pacScriptContent">
          <Button size="small" variant="outlined" disabled={!enabled} data-testid="sysproxy-edit-pac" onClick={() => { setPacDraft(form.pac_file_content); setEditPac(true); }}>
            {t("settings.modals.sysproxy.actions.editPac")}
          </Button>
        </Item>
      )}
      <EditorDialog
        open={editPac}
        title={t("settings.modals.sysproxy.actions.editPac")}
        value={pacDraft}
        language="javascript"
        path="sysproxy-pac.js"
        onChange={setPacDraft}
        onSave={async () => {
          set({ pac_file_content: pacDraft.trim() === "" ? PAC_TEMPLATE : pacDraft });
          setEditPac(false);
        }}
        onClose={() => setEditPac(false)}
      />
    </SettingsDialog>
  );
}

const STACKS = [
  ["system", "System"],
  ["gvisor", "gVisor"],
  ["mixed", "Mixed"],
  ["mips", "Mips"],
] as const;
const DNS_MODES = [
  ["", "settings.modals.tun.dnsModes.auto"],
  ["disabled", "settings.modals.tun.dnsModes.disabled"],
  ["native", "settings.modals.tun.dnsModes.native"],
  ["hijack", "settings.modals.tun.dnsModes.hijack"],
] as const;

function TunDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const t = useT();
  const [form, setForm] = useState<TunForm>(TUN_DEFAULTS);
  const [saving, setSaving] = useState(false);
  const ready = useRuntimeConfigOnOpen(open, (runtime) => setForm(tunForm(runtime?.tun as Record<string, unknown> | undefined)));
  const set = (patch: Partial<TunForm>) => setForm((f) => ({ ...f, ...patch }));
  const badCidr = useMemo(() => splitCidrs(form.routeExclude).some((c) => !validCidr(c)), [form.routeExclude]);

  const write = async (next: TunForm) => {
    const tun = tunBlock(next) as YamlMapping;
    setSaving(true);
    try {
      await runFlight("patch-clash-config", () => commands.patchClashConfig({ tun }), { errorNotice: false });
      onClose();
      showSuccess("settings.modals.tun.messages.applied");
      await runFlight("enhance-profiles", enhanceProfiles).catch(() => undefined);
    } catch (error) {
      showError(error);
    } finally {
      setSaving(false);
    }
  };

  return (
    <SettingsDialog
      open={open}
      title="settings.modals.tun.title"
      testId="tun-viewer"
      onClose={onClose}
      onSave={() => !badCidr && void write(form)}
      saving={saving}
      loading={!ready}
      actions={
        <Button size="small" variant="outlined" data-setting="tun-viewer-reset" data-testid="tun-reset" onClick={() => { setForm(TUN_DEFAULTS); void write(TUN_DEFAULTS); }}>
          {t("settings.modals.tun.actions.reset")}
        </Button>
      }
    >
      <Item label="settings.modals.tun.fields.stack">
        <ToggleButtonGroup exclusive size="small" value={form.stack} onChange={(_, v) => v && set({ stack: v })}>
          {STACKS.map(([value, label]) => <ToggleButton key={value} value={value} data-testid={`tun-stack-${value}`}>{label}</ToggleButton>)}
        </ToggleButtonGroup>
      </Item>
      <Item label="settings.modals.tun.fields.dnsMode" tooltip="settings.modals.tun.tooltips.dnsMode">
        <Select size="small" value={form.dnsMode} displayEmpty onChange={(e) => set({ dnsMode: e.target.value })} data-testid="tun-dns-mode" sx={{ width: 140 }}>
          {DNS_MODES.map(([value, label]) => <MenuItem key={value} value={value}>{t(label)}</MenuItem>)}
        </Select>
      </Item>
      <Item label="settings.modals.tun.fields.device">
        <TextField size="small" value={form.device} placeholder="Mihomo" onChange={(e) => set({ device: e.target.value })} slotProps={{ htmlInput: { "data-testid": "tun-device" } }} sx={{ width: 200 }} />
      </Item>
      <Item label="settings.modals.tun.fields.autoRoute">
        <Switch checked={form.autoRoute} onChange={(e) => set({ autoRoute: e.target.checked })} data-testid="tun-auto-route" />
      </Item>
      <Item label="settings.modals.tun.fields.strictRoute">
        <Switch checked={form.strictRoute} onChange={(e) => set({ strictRoute: e.target.checked })} data-testid="tun-strict-route" />
      </Item>
      <Item label="settings.modals.tun.fields.autoDetectInterface">
        <Switch checked={form.autoDetectInterface} onChange={(e) => set({ autoDetectInterface: e.target.checked })} />
      </Item>
      <Item label="settings.modals.tun.fields.dnsHijack">
        <Tooltip title={t("settings.modals.tun.tooltips.dnsHijack")}>
          <TextField size="small" value={form.dnsHijack} placeholder={t("settings.modals.tun.tooltips.dnsHijack")} onChange={(e) => set({ dnsHijack: e.target.value })} slotProps={{ htmlInput: { "data-testid": "tun-dns-hijack" } }} sx={{ width: 200 }} />
        </Tooltip>
      </Item>
      <Item label="settings.modals.tun.fields.mtu">
        <TextField size="small" value={String(form.mtu)} onChange={(e) => set({ mtu: Number(e.target.value.replace(/\D/g, "") || "0") })} slotProps={{ htmlInput: { "data-testid": "tun-mtu" } }} sx={{ width: 100 }} />
      </Item>
      {form.autoRoute && (
        <Box sx={{ px: 2, py: 1 }}>
          <Typography sx={{ fontSize: 14, mb: 0.5 }}>{t("settings.modals.tun.fields.routeExclude")}</Typography>
          <TextField
            fullWidth
            multiline
            minRows={2}
            size="small"
            value={form.routeExclude}
            placeholder={t("settings.modals.tun.tooltips.routeExclude")}
            error={badCidr}
            helperText={badCidr ? t("settings.modals.tun.messages.invalidCidr") : undefined}
            onChange={(e) => set({ routeExclude: e.target.value })}
            slotProps={{ htmlInput: { "data-testid": "tun-route-exclude" } }}
          />
        </Box>
      )}
    </SettingsDialog>
  );
}
