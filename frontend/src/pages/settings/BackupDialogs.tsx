import { Box, Button, Dialog, DialogActions, DialogContent, DialogTitle, Switch, Tab, Tabs, TextField, Typography } from "@mui/material";
import { useCallback, useEffect, useState } from "react";

import type { IKestrin } from "../../bindings/commands";
import { fromNow } from "../../components/shared/relative-time";
import {
  createLocalBackup, createWebdavBackup, deleteLocalBackup, deleteWebdavBackup, exportLocalBackup, importLocalBackup, listLocalBackup,
  listWebdavBackup, restartApp, restoreLocalBackup, restoreWebdavBackup, saveWebdavConfig,
} from "../../services/cmds";
import { showError, showSuccess } from "../../services/notice";
import { runFlight } from "../../services/single-flight";
import { invoke } from "../../services/transport";
import { useT } from "../../services/translate";
import { IconAction, Item, SettingsDialog, useBoundKestrin } from "./controls";
import { backupEntry, backupInterval, backupTime, sortBackups, webdavCheck, webdavName, type BackupEntry, type WebdavCredentials } from "./logic";

const STATUS_KEY = "webdav_status_cache";
const SALT_KEY = "webdav_status_salt";

function installSalt(): string {
  let salt = localStorage.getItem(SALT_KEY);
  if (!salt) {
    const bytes = crypto.getRandomValues(new Uint8Array(16));
    salt = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
    localStorage.setItem(SALT_KEY, salt);
  }
  return salt;
}

// A salted one-way digest names the credential set; no credential is kept.
export async function webdavSignature(c: WebdavCredentials): Promise<string | null> {
  const url = c.url.trim();
  const user = c.username.trim();
  if (!url && !user && !c.password) return null;
  const data = new TextEncoder().encode(JSON.stringify([installSalt(), url, user, c.password]));
  const digest = await crypto.subtle.digest("SHA-256", data);
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
}

type StatusEntry = { signature: string; status: "ready" | "failed"; updatedAt: number };

function readStatus(): StatusEntry | null {
  try {
    return JSON.parse(localStorage.getItem(STATUS_KEY) ?? "null");
  } catch {
    return null;
  }
}

async function statusOf(c: WebdavCredentials): Promise<"ready" | "failed" | "unknown"> {
  const signature = await webdavSignature(c);
  const entry = readStatus();
  return signature && entry?.signature === signature ? entry.status : "unknown";
}

async function markStatus(c: WebdavCredentials, status: "ready" | "failed" | "unknown"): Promise<void> {
  const signature = await webdavSignature(c);
  if (!signature || status === "unknown") localStorage.removeItem(STATUS_KEY);
  else localStorage.setItem(STATUS_KEY, JSON.stringify({ signature, status, updatedAt: Date.now() }));
}

const credentialsOf = (s: IKestrin | null | undefined): WebdavCredentials => ({ url: s?.webdav_url ?? "", username: s?.webdav_username ?? "", password: s?.webdav_password ?? "" });
const complete = (c: WebdavCredentials) => c.url !== "" && c.username !== "" && c.password !== "";

export function BackupDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const t = useT();
  const { settings, write } = useBoundKestrin();
  const [interval, setIntervalText] = useState("24");
  const [history, setHistory] = useState<"local" | "webdav" | null>(null);
  const [webdav, setWebdav] = useState(false);
  useEffect(() => {
    if (open) setIntervalText(String(settings?.auto_backup_interval_hours ?? 24));
  }, [open, settings?.auto_backup_interval_hours]);
  const scheduleOn = settings?.enable_auto_backup_schedule ?? false;

  const commitInterval = () => {
    const hours = backupInterval(interval);
    setIntervalText(String(hours));
    if (hours !== (settings?.auto_backup_interval_hours ?? 24)) void write({ auto_backup_interval_hours: hours });
  };
  const localBackup = () =>
    void runFlight("create-local-backup", createLocalBackup, { errorNotice: false }).then(
      () => showSuccess("settings.modals.backup.messages.localCreated"),
      (e) => showError("settings.modals.backup.messages.localFailed", e),
    );
  const importBackup = async () => {
    const source = await invoke<string | null>("plugin:dialog|open", {
      options: { multiple: false, directory: false, filters: [{ name: t("settings.modals.backup.fields.backupFile"), extensions: ["zip"] }] },
    }).catch((e) => void showError(e));
    if (typeof source !== "string" || !source) return;
    try {
      await runFlight("import-local-backup", () => importLocalBackup(source), { errorNotice: false });
      showSuccess("settings.modals.backup.messages.imported");
      setHistory("local");
    } catch (error) {
      showError("settings.modals.backup.messages.importFailed", { error });
    }
  };
  const webdavBackup = async () => {
    const c = credentialsOf(settings);
    try {
      await runFlight("create-webdav-backup", createWebdavBackup, { errorNotice: false });
      await markStatus(c, "ready");
      showSuccess("settings.modals.backup.messages.webdavCreated");
    } catch (error) {
      await markStatus(c, "failed");
      showError("settings.modals.backup.messages.webdavFailed", { error });
    }
  };

  return (
    <SettingsDialog open={open} title="settings.modals.backup.title" testId="backup-viewer" onClose={onClose}>
      <Typography sx={{ fontWeight: 700, fontSize: 14 }}>{t("settings.modals.backup.auto.title")}</Typography>
      <Item label="settings.modals.backup.auto.schedule" secondary={t("settings.modals.backup.auto.scheduleHint")}>
        <Switch data-testid="backup-schedule" checked={scheduleOn} onChange={(e) =>
          void write({ enable_auto_backup_schedule: e.target.checked, auto_backup_interval_hours: settings?.auto_backup_interval_hours ?? 24 })} />
      </Item>
      <Item label="settings.modals.backup.auto.interval">
        <TextField
          size="small"
          disabled={!scheduleOn}
          value={interval}
          onChange={(e) => setIntervalText(e.target.value)}
          onBlur={commitInterval}
          onKeyDown={(e) => e.key === "Enter" && commitInterval()}
          slotProps={{ htmlInput: { "data-testid": "backup-interval" } }}
          sx={{ width: 100 }}
        />
      </Item>
      <Item label="settings.modals.backup.auto.onChange" secondary={t("settings.modals.backup.auto.onChangeHint")}>
        <Switch data-testid="backup-on-change" checked={settings?.auto_backup_on_change ?? true} onChange={(e) => void write({ auto_backup_on_change: e.target.checked })} />
      </Item>
      <Typography sx={{ fontWeight: 700, fontSize: 14, mt: 2 }}>{t("settings.modals.backup.manual.title")}</Typography>
      <Item label="settings.modals.backup.manual.local" secondary={t("settings.modals.backup.manual.localHint")} />
      <Box sx={{ display: "flex", gap: 1, px: 2, pb: 1 }}>
        <Button size="small" variant="contained" data-testid="backup-local-create" onClick={localBackup}>{t("settings.modals.backup.actions.backup")}</Button>
        <Button size="small" variant="outlined" data-setting="backup-history" data-testid="backup-local-history" onClick={() => setHistory("local")}>{t("settings.modals.backup.actions.history")}</Button>
        <Button size="small" variant="outlined" data-testid="backup-import" onClick={() => void importBackup()}>{t("settings.modals.backup.actions.import")}</Button>
      </Box>
      <Item label="settings.modals.backup.manual.webdav" secondary={t("settings.modals.backup.manual.webdavHint")} />
      <Box sx={{ display: "flex", gap: 1, px: 2, pb: 1 }}>
        <Button size="small" variant="contained" data-testid="backup-webdav-create" disabled={!complete(credentialsOf(settings))} onClick={() => void webdavBackup()}>{t("settings.modals.backup.actions.backup")}</Button>
        <Button size="small" variant="outlined" data-testid="backup-webdav-history" onClick={() => setHistory("webdav")}>{t("settings.modals.backup.actions.history")}</Button>
        <Button size="small" variant="outlined" data-setting="backup-webdav" data-testid="backup-webdav-config" onClick={() => setWebdav(true)}>{t("settings.modals.backup.actions.configureWebdav")}</Button>
      </Box>
      <BackupHistory tab={history} onTab={setHistory} onClose={() => setHistory(null)} />
      <WebdavDialog open={webdav} onClose={() => setWebdav(false)} />
    </SettingsDialog>
  );
}

const PAGE = 8;

function BackupHistory({ tab, onTab, onClose }: { tab: "local" | "webdav" | null; onTab: (tab: "local" | "webdav") => void; onClose: () => void }) {
  const t = useT();
  const { settings } = useBoundKestrin();
  const [entries, setEntries] = useState<BackupEntry[]>([]);
  const [page, setPage] = useState(0);
  const [blocked, setBlocked] = useState(false);
  const [ask, setAsk] = useState<{ kind: "delete" | "restore"; entry: BackupEntry } | null>(null);

  const load = useCallback(async (force: boolean) => {
    if (!tab) return;
    setPage(0);
    try {
      if (tab === "local") {
        setBlocked(false);
        const list = await listLocalBackup();
        setEntries(sortBackups(list.map((f) => backupEntry(f.filename, f.last_modified, f))));
        return;
      }
      const c = credentialsOf(settings);
      if (!complete(c) || (!force && (await statusOf(c)) === "failed")) {
        setBlocked(true);
        setEntries([]);
        if (!force || !complete(c)) return;
      }
      setBlocked(false);
      try {
        const list = await listWebdavBackup();
        await markStatus(c, "ready");
        setEntries(sortBackups(list.map((f) => backupEntry(webdavName(f.href), f.last_modified, f))));
      } catch (error) {
        await markStatus(c, "failed");
        throw error;
      }
    } catch (error) {
      setEntries([]);
      showError(error);
    }
  }, [tab, settings]);
  useEffect(() => void load(false), [tab]); // eslint-disable-line react-hooks/exhaustive-deps

  const pages = Math.max(1, Math.ceil(entries.length / PAGE));
  const shown = entries.slice(page * PAGE, page * PAGE + PAGE);
  const newest = entries[0]?.time;

  const exportEntry = async (entry: BackupEntry) => {
    const destination = await invoke<string | null>("plugin:dialog|save", { options: { defaultPath: entry.filename } }).catch((e) => void showError(e));
    if (typeof destination !== "string" || !destination) return;
    await runFlight("export-local-backup", () => exportLocalBackup(entry.filename, destination), { errorNotice: false }).then(
      () => showSuccess("settings.modals.backup.messages.exported"),
      (e) => showError("settings.modals.backup.messages.exportFailed", e),
    );
  };
  const confirm = async () => {
    if (!ask || !tab) return;
    const { kind, entry } = ask;
    setAsk(null);
    try {
      if (kind === "delete") {
        await runFlight(`delete-${tab}-backup`, () => (tab === "local" ? deleteLocalBackup(entry.filename) : deleteWebdavBackup(entry.filename)), { errorNotice: false });
        await load(true);
        return;
      }
      await runFlight(`restore-${tab}-backup`, () => (tab === "local" ? restoreLocalBackup(entry.filename) : restoreWebdavBackup(entry.filename)), { errorNotice: false });
      showSuccess("settings.modals.backup.messages.restored");
      setTimeout(() => void runFlight("restart-app", restartApp).catch(() => undefined), 1000);
    } catch (error) {
      showError(error);
    }
  };

  return (
    <Dialog open={tab !== null} onClose={onClose} fullWidth maxWidth="sm" data-testid="backup-history">
      <DialogTitle sx={{ display: "flex", alignItems: "center" }}>
        <Box sx={{ flex: 1 }}>{t("settings.modals.backup.history.title")}</Box>
        <IconAction label="settings.modals.backup.actions.refresh" testId="backup-history-refresh" onClick={() => void load(true)}>⟳</IconAction>
      </DialogTitle>
      <DialogContent dividers>
        <Tabs value={tab ?? "local"} onChange={(_, v) => onTab(v)} sx={{ minHeight: 32, mb: 1 }}>
          <Tab value="local" label={t("settings.modals.backup.manual.local")} sx={{ minHeight: 32 }} />
          <Tab value="webdav" label={t("settings.modals.backup.manual.webdav")} sx={{ minHeight: 32 }} />
        </Tabs>
        <Typography data-testid="backup-summary" sx={{ fontSize: 13, color: "text.secondary", mb: 1 }}>
          {blocked
            ? t("settings.modals.backup.manual.webdavHint")
            : entries.length === 0
              ? t("settings.modals.backup.history.empty")
              : t("settings.modals.backup.history.summary", { count: entries.length, recent: newest ? fromNow(newest.toISOString()) : "-" })}
        </Typography>
        {shown.map((entry) => (
          <Box key={entry.filename} data-testid="backup-entry" data-filename={entry.filename} sx={{ display: "flex", alignItems: "center", py: 0.5, borderBottom: 1, borderColor: "divider" }}>
            <Box sx={{ flex: 1, minWidth: 0 }}>
              <Typography noWrap sx={{ fontSize: 13 }}>{entry.filename}</Typography>
              <Typography sx={{ fontSize: 12, color: "text.secondary" }}>
                <span data-testid="backup-platform">{entry.platform}</span> · <span data-testid="backup-time">{entry.time ? backupTime(entry.time) : t("settings.modals.backup.history.unknownTime")}</span>
              </Typography>
            </Box>
            {tab === "local" && <IconAction label="settings.modals.backup.actions.export" testId="backup-export" onClick={() => void exportEntry(entry)}>⇩</IconAction>}
            <IconAction label="settings.modals.backup.actions.delete" testId="backup-delete" onClick={() => setAsk({ kind: "delete", entry })}>✕</IconAction>
            <IconAction label="settings.modals.backup.actions.restore" testId="backup-restore" onClick={() => setAsk({ kind: "restore", entry })}>↺</IconAction>
          </Box>
        ))}
        {entries.length > PAGE && (
          <Box sx={{ display: "flex", alignItems: "center", justifyContent: "flex-end", gap: 1, mt: 1 }}>
            <Button size="small" disabled={page === 0} onClick={() => setPage((p) => p - 1)}>{t("settings.modals.backup.history.previous")}</Button>
            <Typography sx={{ fontSize: 13 }}>{page + 1} / {pages}</Typography>
            <Button size="small" disabled={page + 1 >= pages} onClick={() => setPage((p) => p + 1)}>{t("settings.modals.backup.history.next")}</Button>
          </Box>
        )}
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>{t("shared.actions.close")}</Button>
      </DialogActions>
      <Dialog open={ask !== null} onClose={() => setAsk(null)} data-testid="backup-confirm">
        <DialogTitle>{t(ask?.kind === "restore" ? "settings.modals.backup.confirm.restoreTitle" : "settings.modals.backup.confirm.deleteTitle")}</DialogTitle>
        <DialogContent>
          <Typography sx={{ fontSize: 14 }}>{t(ask?.kind === "restore" ? "settings.modals.backup.confirm.restore" : "settings.modals.backup.confirm.delete")}</Typography>
          <Typography sx={{ fontSize: 13, color: "text.secondary" }}>{ask?.entry.filename}</Typography>
        </DialogContent>
        <DialogActions>
          <Button onClick={() => setAsk(null)}>{t("shared.actions.cancel")}</Button>
          <Button data-testid="backup-confirm-ok" variant="contained" onClick={() => void confirm()}>{t("settings.modals.backup.confirm.ok")}</Button>
        </DialogActions>
      </Dialog>
    </Dialog>
  );
}

function WebdavDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const t = useT();
  const { settings, mutateKestrin } = useBoundKestrin();
  const [form, setForm] = useState<WebdavCredentials>(credentialsOf(settings));
  useEffect(() => {
    if (!open) return;
    const stored = credentialsOf(settings);
    setForm(stored);
    if (complete(stored)) void statusOf(stored).then((s) => s !== "failed" && void contact(stored, false));
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps

  const stored = credentialsOf(settings);
  const changed = form.url !== stored.url || form.username !== stored.username || form.password !== stored.password;

  const contact = async (c: WebdavCredentials, loud: boolean) => {
    try {
      await listWebdavBackup();
      await markStatus(c, "ready");
      if (loud) showSuccess("settings.modals.backup.messages.webdavRefreshed");
    } catch (error) {
      await markStatus(c, "failed");
      if (loud) showError("settings.modals.backup.messages.webdavRefreshFailed", { error });
    }
  };
  const save = async () => {
    const refusal = webdavCheck(form);
    if (refusal) return showError(refusal.key);
    const next = { url: form.url.trim(), username: form.username.trim(), password: form.password };
    try {
      await runFlight("save-webdav-config", () => saveWebdavConfig(next.url, next.username, next.password), { errorNotice: false });
      await mutateKestrin((current) => ({ ...(current as IKestrin), webdav_url: next.url, webdav_username: next.username, webdav_password: next.password }));
      await markStatus(next, "unknown");
      showSuccess("settings.modals.backup.messages.webdavSaved", 3000);
      if (complete(next)) void contact(next, false);
    } catch (error) {
      showError("settings.modals.backup.messages.webdavSaveFailed", 3000, { error });
    }
  };
  const backup = async () => {
    try {
      await runFlight("create-webdav-backup", createWebdavBackup, { errorNotice: false });
      await markStatus(stored, "ready");
      showSuccess("settings.modals.backup.messages.webdavCreated");
    } catch (error) {
      await markStatus(stored, "failed");
      showError("settings.modals.backup.messages.webdavFailed", { error });
    }
  };

  return (
    <Dialog open={open} onClose={onClose} fullWidth maxWidth="xs" data-testid="backup-webdav">
      <DialogTitle>{t("settings.modals.backup.webdav.title")}</DialogTitle>
      <DialogContent dividers sx={{ display: "flex", flexDirection: "column", gap: 1.5 }}>
        <TextField size="small" label={t("settings.modals.backup.webdav.url")} value={form.url} onChange={(e) => setForm({ ...form, url: e.target.value })} slotProps={{ htmlInput: { "data-testid": "webdav-url" } }} />
        <TextField size="small" label={t("settings.modals.backup.webdav.username")} value={form.username} onChange={(e) => setForm({ ...form, username: e.target.value })} slotProps={{ htmlInput: { "data-testid": "webdav-username" } }} />
        <TextField size="small" type="password" label={t("settings.modals.backup.webdav.password")} value={form.password} onChange={(e) => setForm({ ...form, password: e.target.value })} slotProps={{ htmlInput: { "data-testid": "webdav-password" } }} />
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>{t("shared.actions.close")}</Button>
        {changed || !complete(stored) ? (
          <Button variant="contained" data-setting="webdav-save" data-testid="webdav-save" onClick={() => void save()}>{t("shared.actions.save")}</Button>
        ) : (
          <>
            <Button variant="outlined" data-testid="webdav-backup" onClick={() => void backup()}>{t("settings.modals.backup.actions.backup")}</Button>
            <Button variant="contained" data-testid="webdav-refresh" onClick={() => void contact(stored, true)}>{t("settings.modals.backup.actions.refresh")}</Button>
          </>
        )}
      </DialogActions>
    </Dialog>
  );
}
