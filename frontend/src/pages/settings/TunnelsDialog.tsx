import { Box, Button, Collapse, MenuItem, Select, TextField, Typography } from "@mui/material";
import { useEffect, useState } from "react";

import type { YamlMapping } from "../../bindings/commands";
import { useCoreData } from "../../providers/core-data";
import { refreshKeys } from "../../services/cache";
import { commands } from "../../services/cmds";
import { showError, showSuccess } from "../../services/notice";
import { runFlight } from "../../services/single-flight";
import { useT } from "../../services/translate";
import { IconAction, Item, SettingsDialog } from "./controls";
import { useRuntimeConfigOnOpen } from "./open-read";
import { listenAddress, tunnelsOf, validLocalAddress, validPort, validTarget, type Tunnel } from "./logic";

type Draft = { protocol: "tcp" | "udp" | "both"; address: string; port: string; target: string; targetPort: string; group: string; node: string };
const EMPTY: Draft = { protocol: "both", address: "", port: "", target: "", targetPort: "", group: "", node: "" };

export function TunnelsDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const t = useT();
  const { proxyView } = useCoreData();
  const [list, setList] = useState<Tunnel[]>([]);
  const [draft, setDraft] = useState<Draft>(EMPTY);
  const [expanded, setExpanded] = useState(false);
  const ready = useRuntimeConfigOnOpen(open, (runtime) => {
    const tunnels = tunnelsOf(runtime);
    setList(tunnels);
    setDraft(EMPTY);
    setExpanded(tunnels.length === 0);
  });

  // The groups and their members come from the whole view, read while the dialog is open.
  useEffect(() => (open ? proxyView.registerConsumer() : undefined), [open, proxyView.registerConsumer]); // eslint-disable-line react-hooks/exhaustive-deps
  const groups = proxyView.value?.groups ?? [];
  const group = groups.find((g) => g.name === draft.group);
  const members = (group?.members ?? []).flatMap((m) => (m.kind === "node" ? [{ id: m.recordId, name: m.name }] : m.kind === "group" ? [{ id: `group:${m.name}`, name: m.name }] : []));
  const set = (patch: Partial<Draft>) => setDraft((d) => ({ ...d, ...patch }));

  const add = async () => {
    const d = { ...draft, address: draft.address.trim(), target: draft.target.trim() };
    if (!d.address || !d.port || !d.target || !d.targetPort) return showError("settings.modals.tunnels.messages.incomplete");
    if (!validLocalAddress(d.address)) return showError("settings.modals.tunnels.messages.invalidLocalAddress");
    if (!validPort(d.port)) return showError("settings.modals.tunnels.messages.invalidLocalPort");
    if (!validTarget(d.target)) return showError("settings.modals.tunnels.messages.invalidTargetAddress");
    if (!validPort(d.targetPort)) return showError("settings.modals.tunnels.messages.invalidTargetPort");
    const node = d.node ? members.find((m) => m.id === d.node) : undefined;
    if (d.node && !node) return showError("settings.modals.tunnels.messages.incomplete");
    const network = d.protocol === "both" ? ["tcp", "udp"] : [d.protocol];
    try {
      const outcome = await commands.probeListener({ address: listenAddress(d.address, d.port), transports: network as ("tcp" | "udp")[] });
      if (outcome.status === "conflict") return showError("settings.modals.clashPort.messages.portInUse", { port: outcome.port });
      if (outcome.status !== "available") return showError(outcome.message);
    } catch (error) {
      return showError(error);
    }
    const proxy = node?.name ?? (d.group || undefined);
    const target = validTarget(d.target) && d.target.includes(":") ? `[${d.target}]:${d.targetPort}` : `${d.target}:${d.targetPort}`;
    setList((l) => [...l, { network, address: listenAddress(d.address, d.port), target, ...(proxy ? { proxy } : {}) }]);
    setDraft(EMPTY);
  };

  const save = async () => {
    try {
      await runFlight("patch-clash-config", () => commands.patchClashConfig({ tunnels: list } as YamlMapping), { errorNotice: false });
      await refreshKeys(["getClashConfig", "getRuntimeSummary"]);
      showSuccess("settings.modals.controller.messages.saved");
      onClose();
    } catch (error) {
      showError(error);
    }
  };

  return (
    <SettingsDialog open={open} title="settings.modals.tunnels.title" testId="tunnels-viewer" onClose={onClose} onSave={() => void save()} loading={!ready}>
      <Typography sx={{ fontWeight: 600, fontSize: 14, mb: 0.5 }}>{t("settings.modals.tunnels.existing")}</Typography>
      {list.map((tunnel, i) => (
        <Box key={i} data-testid="tunnel-entry" sx={{ display: "flex", alignItems: "center", px: 1, py: 0.5, borderBottom: 1, borderColor: "divider" }}>
          <Box sx={{ flex: 1 }}>
            <Typography sx={{ fontSize: 13 }}>{tunnel.address} → {tunnel.target}</Typography>
            <Typography sx={{ fontSize: 12, color: "text.secondary" }}>
              {tunnel.network.join(" + ").toUpperCase()} · {tunnel.proxy ?? t("settings.modals.tunnels.followCurrent")}
            </Typography>
          </Box>
          <IconAction label="settings.modals.cors.actions.delete" testId="tunnel-delete" onClick={() => setList((l) => l.filter((_, j) => j !== i))}>✕</IconAction>
        </Box>
      ))}
      <Button size="small" sx={{ mt: 1 }} data-testid="tunnel-expand" onClick={() => setExpanded((e) => !e)}>{t("settings.modals.tunnels.addNew")}</Button>
      <Collapse in={expanded}>
        <Item label="settings.modals.tunnels.fields.protocol">
          <Select size="small" value={draft.protocol} onChange={(e) => set({ protocol: e.target.value as Draft["protocol"] })} data-testid="tunnel-protocol" sx={{ width: 140 }}>
            <MenuItem value="tcp">TCP</MenuItem>
            <MenuItem value="udp">UDP</MenuItem>
            <MenuItem value="both">TCP + UDP</MenuItem>
          </Select>
        </Item>
        {([
          ["address", "settings.modals.tunnels.fields.localAddress", "127.0.0.1"],
          ["port", "settings.modals.tunnels.fields.localPort", "6553"],
          ["target", "settings.modals.tunnels.fields.targetAddress", "8.8.8.8"],
          ["targetPort", "settings.modals.tunnels.fields.targetPort", "53"],
        ] as const).map(([key, text, hint]) => (
          <Item key={key} label={text}>
            <TextField size="small" value={draft[key]} placeholder={hint} onChange={(e) => set({ [key]: e.target.value })} slotProps={{ htmlInput: { "data-testid": `tunnel-${key}` } }} sx={{ width: 200 }} />
          </Item>
        ))}
        <Item label="settings.modals.tunnels.fields.proxyGroup">
          <Select size="small" displayEmpty value={draft.group} onChange={(e) => set({ group: e.target.value, node: "" })} sx={{ width: 200 }}>
            <MenuItem value="">{t("settings.modals.tunnels.followCurrent")}</MenuItem>
            {groups.map((g) => <MenuItem key={g.name} value={g.name}>{g.name}</MenuItem>)}
          </Select>
        </Item>
        {group && (
          <Item label="settings.modals.tunnels.fields.proxyNode">
            <Select size="small" displayEmpty value={draft.node} onChange={(e) => set({ node: e.target.value })} sx={{ width: 200 }}>
              <MenuItem value="">-</MenuItem>
              {members.map((m) => <MenuItem key={m.id} value={m.id}>{m.name}</MenuItem>)}
            </Select>
          </Item>
        )}
        <Box sx={{ px: 2, py: 1, textAlign: "right" }}>
          <Button size="small" variant="contained" data-testid="tunnel-add" onClick={() => void add()}>{t("settings.modals.cors.actions.add")}</Button>
        </Box>
      </Collapse>
    </SettingsDialog>
  );
}
