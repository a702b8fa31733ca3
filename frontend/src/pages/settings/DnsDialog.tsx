import { Alert, Box, Button, MenuItem, Select, Switch, TextField, Typography } from "@mui/material";
import { useEffect, useState } from "react";
import YAML from "yaml";

import { refreshKeys } from "../../services/cache";
import { applyDnsConfig, getDnsConfigContent, saveDnsConfig, validateDnsConfig } from "../../services/cmds";
import { showError, showSuccess } from "../../services/notice";
import { runFlight } from "../../services/single-flight";
import { useT } from "../../services/translate";
import { Item, SettingsDialog } from "./controls";
import { useReadOnOpen } from "./open-read";
import {
  DNS_LISTS, DNS_SWITCHES, DNS_TEXTS, dnsDocument, dnsForm, mergeDnsForm, parseDnsText, reduceDnsMessage, type DnsDocument, type DnsForm,
} from "./logic";

const LABELS: Record<string, string> = {
  enable: "enable", listen: "listen", "enhanced-mode": "enhancedMode", "fake-ip-range": "fakeIpRange", "fake-ip-range6": "fakeIpRange6",
  "fake-ip-filter-mode": "fakeIpFilterMode", ipv6: "ipv6", "prefer-h3": "preferH3", "respect-rules": "respectRules", "use-hosts": "useHosts",
  "use-system-hosts": "useSystemHosts", "direct-nameserver-follow-policy": "directFollowPolicy", "fake-ip-filter": "fakeIpFilter",
  "default-nameserver": "defaultNameserver", nameserver: "nameserver", fallback: "fallback", "proxy-server-nameserver": "proxyServerNameserver",
  "direct-nameserver": "directNameserver", "nameserver-policy": "nameserverPolicy", geoip: "geoip", "geoip-code": "geoipCode", ipcidr: "ipcidr",
  domain: "domain", hosts: "hosts",
};
const label = (key: string) => `settings.modals.dns.fields.${LABELS[key]}`;
const TEXT_FIELDS = [...DNS_TEXTS, ...DNS_LISTS, "nameserver-policy", "geoip-code", "ipcidr", "domain", "hosts"];

export function DnsDialog({ open, onClose, overrideOn }: { open: boolean; onClose: () => void; overrideOn: boolean }) {
  const t = useT();
  const [doc, setDoc] = useState<DnsDocument>(() => dnsDocument(null));
  const [loaded, setLoaded] = useState<DnsForm>({});
  const [form, setForm] = useState<DnsForm>({});
  const [advanced, setAdvanced] = useState(false);
  const [text, setText] = useState("");
  const [saving, setSaving] = useState(false);

  const load = (next: DnsDocument) => {
    const fields = dnsForm(next);
    setDoc(next);
    setLoaded(fields);
    setForm(fields);
    setText(YAML.stringify(next.root));
  };
  useEffect(() => {
    if (open) setAdvanced(false);
  }, [open]);
  // Until the file's values arrive the switches would show their defaults.
  const ready = useReadOnOpen(open, getDnsConfigContent, null, (content) => load(parseDnsText(content)));

  const toAdvanced = () => {
    setText(YAML.stringify(mergeDnsForm(doc, loaded, form)));
    setAdvanced(true);
  };
  const toVisual = () => {
    try {
      load(dnsDocument(YAML.parse(text)));
      setAdvanced(false);
    } catch {
      showError("settings.modals.dns.messages.invalidYaml");
    }
  };

  const save = async () => {
    let document: Record<string, unknown>;
    if (advanced) {
      let parsed: unknown;
      try {
        parsed = YAML.parse(text);
      } catch {
        return showError("settings.modals.dns.messages.invalidYaml");
      }
      if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return showError("settings.modals.dns.messages.invalidConfig");
      document = parsed as Record<string, unknown>;
    } else {
      document = mergeDnsForm(doc, loaded, form);
    }
    setSaving(true);
    try {
      await runFlight("save-dns-config", () => saveDnsConfig(document as never), { errorNotice: false });
      const outcome = await validateDnsConfig();
      if (outcome.status !== "valid") {
        const message = outcome.status === "invalid" ? reduceDnsMessage(outcome.message) : t("settings.modals.dns.messages.validationSkipped");
        showError("settings.modals.dns.messages.configError", message);
        return;
      }
      if (overrideOn) {
        await runFlight("apply-dns-config", () => applyDnsConfig(true), { errorNotice: false });
        await refreshKeys(["getClashConfig", "getRuntimeSummary"]);
      }
      onClose();
      showSuccess("settings.modals.dns.messages.saved");
    } catch (error) {
      showError(error);
    } finally {
      setSaving(false);
    }
  };

  const set = (key: string, value: string | boolean) => setForm((f) => ({ ...f, [key]: value }));

  return (
    <SettingsDialog
      open={open}
      title="settings.modals.dns.title"
      testId="dns-viewer"
      onClose={onClose}
      onSave={() => void save()}
      saving={saving}
      loading={!ready}
      maxWidth="md"
      actions={
        <>
          <Button size="small" variant="outlined" data-testid="dns-mode-toggle" disabled={!ready} onClick={advanced ? toVisual : toAdvanced}>
            {t(advanced ? "settings.modals.dns.actions.visual" : "settings.modals.dns.actions.advanced")}
          </Button>
          <Button size="small" variant="outlined" data-testid="dns-reset" disabled={!ready} onClick={() => load(dnsDocument(null))}>{t("settings.modals.dns.actions.reset")}</Button>
        </>
      }
    >
      <Typography sx={{ fontSize: 13, mb: 1 }}>{t("settings.modals.dns.messages.perProfile")}</Typography>
      <Alert severity="warning" sx={{ mb: 1 }}>{t("settings.modals.dns.messages.warning")}</Alert>
      {advanced ? (
        <TextField fullWidth multiline minRows={16} value={text} onChange={(e) => setText(e.target.value)} slotProps={{ htmlInput: { "data-testid": "dns-yaml", style: { fontFamily: "monospace", fontSize: 13 } } }} />
      ) : (
        <Box>
          {[...DNS_SWITCHES.slice(0, 1)].map((key) => (
            <Item key={key} label={label(key)}>
              <Switch data-testid={`dns-${key}`} checked={!!form[key]} onChange={(e) => set(key, e.target.checked)} />
            </Item>
          ))}
          <Item label={label("enhanced-mode")}>
            <Select size="small" value={form["enhanced-mode"] ?? "fake-ip"} onChange={(e) => set("enhanced-mode", e.target.value)} data-testid="dns-enhanced-mode" sx={{ width: 140 }}>
              <MenuItem value="fake-ip">fake-ip</MenuItem>
              <MenuItem value="redir-host">redir-host</MenuItem>
            </Select>
          </Item>
          <Item label={label("fake-ip-filter-mode")}>
            <Select size="small" value={form["fake-ip-filter-mode"] ?? "blacklist"} onChange={(e) => set("fake-ip-filter-mode", e.target.value)} sx={{ width: 140 }}>
              <MenuItem value="blacklist">blacklist</MenuItem>
              <MenuItem value="whitelist">whitelist</MenuItem>
            </Select>
          </Item>
          {DNS_SWITCHES.slice(1).map((key) => (
            <Item key={key} label={label(key)}>
              <Switch data-testid={`dns-${key}`} checked={!!form[key]} onChange={(e) => set(key, e.target.checked)} />
            </Item>
          ))}
          <Item label={label("geoip")}>
            <Switch data-testid="dns-geoip" checked={!!form.geoip} onChange={(e) => set("geoip", e.target.checked)} />
          </Item>
          {TEXT_FIELDS.map((key) => (
            <Box key={key} sx={{ px: 2, py: 0.5 }}>
              <Typography sx={{ fontSize: 13 }}>{t(label(key))}</Typography>
              <TextField fullWidth size="small" value={String(form[key] ?? "")} onChange={(e) => set(key, e.target.value)} slotProps={{ htmlInput: { "data-testid": `dns-${key}` } }} />
            </Box>
          ))}
        </Box>
      )}
    </SettingsDialog>
  );
}
