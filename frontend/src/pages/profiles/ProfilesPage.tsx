import {
  Badge, Box, Button, Chip, Dialog, DialogActions, DialogContent, DialogTitle, Divider, List, ListItem, ListItemText, Menu, MenuItem, Paper,
  Stack, TextField, Typography,
} from "@mui/material";
import { QRCodeSVG } from "qrcode.react";
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import useSWR from "swr";

import type { IProfiles, PrfItem } from "../../bindings/commands";
import { EditorDialog } from "../../components/editor/EditorDialog";
import { useAppStore } from "../../providers/app-store";
import { commands, enhanceProfiles, getProfiles, importProfile, createProfile } from "../../services/cmds";
import { refreshKey, setCached, updateCached } from "../../services/cache";
import { showError, showInfo, showSuccess } from "../../services/notice";
import { readClipboardText } from "../../services/shell-plugins";
import { runFlight } from "../../services/single-flight";
import { listen } from "../../services/transport";
import { useT } from "../../services/translate";
import { closeAllConnections, openInBrowser, readTextFile, updateProfile } from "./commands";
import { FileEditor, SCRIPT_TEMPLATE, StageDescription } from "./FileEditor";
import { GroupsEditor, ProxiesEditor, RulesEditor } from "./ItemEditors";
import {
  SwitchQueue, UPDATE_OPTION, UPDATE_WORKERS, importDropped, importWithRetry, runPool, shareUrl, trailingThrottle, updateViaProxyOption,
  type Notices,
} from "./logic";
import { ProfileCard } from "./ProfileCard";
import { ProfileForm } from "./ProfileForm";
import { SortableItem, SortableList } from "./Sortable";

const PROFILES_KEY = ["getProfiles"];
const LOGS_KEY = ["getRuntimeLogs"];
const GLOBAL_MERGE = "Merge";
const GLOBAL_SCRIPT = "Script";

const notices: Notices = {
  success: (key, ...extras) => void showSuccess(key, ...extras),
  error: (message, ...extras) => void showError(message, ...extras),
  info: (key, ...extras) => void showInfo(key, ...extras),
};

type Editing =
  | { kind: "form"; item?: PrfItem }
  | { kind: "file" | "merge" | "script" | "rules" | "proxies" | "groups" | "qr"; item: PrfItem }
  | { kind: "globalMerge" | "globalScript" | "runtime" | "console" };

const delay = (ms: number) => new Promise((r) => setTimeout(r, ms));

export function ProfilesPage() {
  const t = useT();
  const { state, dispatch } = useAppStore();
  const profiles = useSWR(PROFILES_KEY, getProfiles, { dedupingInterval: 500, errorRetryCount: 3, errorRetryInterval: 1000, revalidateOnFocus: false });
  const logs = useSWR(LOGS_KEY, () => commands.getRuntimeLogs(), { revalidateOnFocus: false });
  const items = useMemo(() => (profiles.data?.items ?? []).filter((i) => i.type === "local" || i.type === "remote"), [profiles.data]);
  const current = profiles.data?.current ?? null;
  const currentRef = useRef(current);
  currentRef.current = current;

  const [url, setUrl] = useState("");
  const [importing, setImporting] = useState(false);
  const [editing, setEditing] = useState<Editing | null>(null);
  const [menu, setMenu] = useState<{ item: PrfItem; x: number; y: number } | null>(null);
  const [batch, setBatch] = useState(false);
  const [checked, setChecked] = useState<Set<string>>(new Set());
  const [order, setOrder] = useState<PrfItem[] | null>(null);
  const [activating, setActivating] = useState<string | null>(null);
  const [, setTick] = useState(0);
  const [confirmDelete, setConfirmDelete] = useState<PrfItem | null>(null);
  const [runtimeYaml, setRuntimeYaml] = useState<string | null>(null);

  const reread = useCallback(async () => {
    await refreshKey("getProfiles");
  }, []);
  const rereadLogs = useCallback(() => refreshKey("getRuntimeLogs"), []);

  const queue = useRef<SwitchQueue | null>(null);
  queue.current ??= new SwitchQueue({
    current: () => currentRef.current,
    patch: async (uid) => {
      const result = await runFlight("patch-profiles-config", () => commands.patchProfilesConfig({ current: uid }), { errorNotice: false });
      return result.value ?? null;
    },
    onValid: async (uid) => {
      currentRef.current = uid;
      await updateCached<IProfiles>("getProfiles", (list) => ({ ...list, current: uid }));
      await rereadLogs();
      await runFlight("close-all-connections", closeAllConnections, { errorNotice: false }).catch(() => undefined);
    },
    reread,
    onChange: () => setTick((n) => n + 1),
    notices,
  });
  const switcher = queue.current;
  const shownCurrent = switcher.target() ?? current;
  // An activating card takes no clicks, except the target of the running
  // switch: clicking it again takes back what was asked for since.
  const cardClick = (uid: string) => {
    if (activating === uid && switcher.running?.profile !== uid) return;
    void switcher.request(uid, false);
  };

  const reactivate = useCallback(
    async (notice: boolean) => {
      if (switcher.running) return;
      const uid = currentRef.current;
      // Nothing to reactivate: saying it was done would be untrue.
      if (!uid && notice) {
        showInfo("proxies.page.empty.noSubscription");
        return;
      }
      setActivating(uid);
      try {
        const result = await runFlight("enhance-profiles", enhanceProfiles, { errorNotice: false });
        if (result.ok && result.value === true) {
          await rereadLogs();
          if (notice) showSuccess("profiles.page.feedback.notifications.reactivated", 1000);
        }
      } catch (error) {
        showError(error, 3000);
      } finally {
        setActivating(null);
      }
    },
    [switcher, rereadLogs],
  );

  const doImport = async () => {
    const before = currentRef.current;
    setImporting(true);
    try {
      const ok = await importWithRetry(url, {
        importProfile: (u, option) => runFlight("import-profile", () => importProfile(u, option), { errorNotice: false }),
        notices,
      });
      if (!ok) return;
      setUrl("");
      const afterRead = async () => {
        const list = await getProfiles();
        await setCached("getProfiles", list);
        return list;
      };
      try {
        const list = await afterRead();
        await delay(200);
        if (list.current !== before) await reactivate(false);
      } catch {
        await delay(200);
        try {
          const list = await afterRead();
          if (list.current !== before) await reactivate(false);
          showError("profiles.page.feedback.errors.importNeedsRefresh", 3000);
        } catch {
          showError("profiles.page.feedback.errors.importRestart", 5000);
        }
      }
    } finally {
      setImporting(false);
    }
  };

  // Files dropped on the window.
  useEffect(() => {
    let undo: (() => void) | undefined;
    let gone = false;
    listen<{ paths: string[] }>("window://drag-drop", (e) => {
      void importDropped(e.payload?.paths ?? [], {
        readText: readTextFile,
        create: (name, text) =>
          runFlight("create-profile", () => createProfile({ type: "local", name, desc: "", url: "", option: { with_proxy: false, self_proxy: false } as never }, text), { errorNotice: false }),
        reactivate: () => runFlight("enhance-profiles", enhanceProfiles, { revalidate: ["getProfiles"] }),
        notices,
      }).then(() => reread());
    }).then((u) => (gone ? u() : (undo = u)));
    return () => {
      gone = true;
      undo?.();
    };
  }, [reread]);

  const update = async (item: PrfItem, option?: Parameters<typeof updateProfile>[1]) => {
    const uid = item.uid ?? "";
    try {
      await runFlight(`update-profile:${uid}`, () => updateProfile(uid, option), { revalidate: ["getProfiles"] });
    } catch {
      // the notice is shown
    }
  };

  const updateAll = async () => {
    const loading = state.profileUpdates.loading;
    const uids = items.filter((i) => i.type === "remote" && i.uid && !loading.has(i.uid)).map((i) => i.uid as string);
    if (uids.length === 0) return;
    dispatch({ type: "profileLoading/set", uids, loading: true });
    const throttled = trailingThrottle(() => void reread(), 2000);
    try {
      await runPool(uids, UPDATE_WORKERS, async (uid) => {
        try {
          await runFlight(`update-profile:${uid}`, () => updateProfile(uid), { errorNotice: false });
          throttled.call();
        } catch (error) {
          console.warn("[Profiles] update failed:", uid, error);
        }
      });
    } finally {
      throttled.cancel();
      dispatch({ type: "profileLoading/set", uids, loading: false });
      await reread();
    }
  };

  const remove = async (item: PrfItem) => {
    await runFlight("delete-profile", () => commands.deleteProfile(item.uid ?? ""), { revalidate: ["getProfiles", "getRuntimeLogs"] }).catch(() => undefined);
  };

  const shown = order ?? items;
  const ids = shown.map((i) => i.uid ?? "");
  const move = async (active: string, over: string) => {
    const from = ids.indexOf(active);
    const to = ids.indexOf(over);
    const next = [...shown];
    next.splice(to, 0, ...next.splice(from, 1));
    setOrder(next);
    try {
      await runFlight("reorder-profile", () => commands.reorderProfile(active, over), { revalidate: ["getProfiles"] });
    } catch {
      // the list goes back to the client's order; the notice is shown
    } finally {
      setOrder(null);
    }
  };

  const forceRefresh = async () => {
    try {
      await rereadLogs();
      await reread();
      await delay(500);
      await reactivate(false);
      showSuccess("profiles.page.feedback.notifications.forceRefreshed", 2000);
    } catch (error) {
      showError("profiles.page.feedback.errors.forceRefreshFailed", { message: String(error) }, 4000);
    }
  };

  const openMenu = (item: PrfItem, e: MouseEvent) => setMenu({ item, x: e.clientX, y: e.clientY });
  const menuItem = (label: string, action: () => void, disabled = false) => (
    <MenuItem
      key={label}
      dense
      disabled={disabled}
      onClick={() => {
        setMenu(null);
        action();
      }}
    >
      {t(`profiles.components.menu.${label}`)}
    </MenuItem>
  );
  const menuEntries = (item: PrfItem) => {
    const o = item.option;
    const editors = [
      menuItem("editRules", () => setEditing({ kind: "rules", item }), !o?.rules),
      menuItem("editProxies", () => setEditing({ kind: "proxies", item }), !o?.proxies),
      menuItem("editGroups", () => setEditing({ kind: "groups", item }), !o?.groups),
      menuItem("extendConfig", () => setEditing({ kind: "merge", item }), !o?.merge),
      menuItem("extendScript", () => setEditing({ kind: "script", item }), !o?.script),
    ];
    const common = [menuItem("editInfo", () => setEditing({ kind: "form", item })), menuItem("editFile", () => setEditing({ kind: "file", item }))];
    const del = menuItem("delete", () => (batch ? toggle(item.uid ?? "") : setConfirmDelete(item)));
    const open = menuItem("openFile", () => void runFlight("view-profile", () => commands.viewProfile(item.uid ?? "")).catch(() => undefined));
    const select = menuItem("select", () => void switcher.request(item.uid ?? "", true));
    if (item.type !== "remote") return [select, ...editors, ...common, open, del];
    return [
      ...(item.home ? [menuItem("home", () => void openInBrowser(item.home as string).catch((e) => showError(e)))] : []),
      select,
      menuItem("shareQr", () => setEditing({ kind: "qr", item })),
      ...common,
      ...editors,
      open,
      menuItem("update", () => void update(item, UPDATE_OPTION)),
      menuItem("updateViaProxy", () => void update(item, updateViaProxyOption(item))),
      del,
    ];
  };

  const toggle = (uid: string) =>
    setChecked((prev) => {
      const next = new Set(prev);
      if (next.has(uid)) next.delete(uid);
      else next.add(uid);
      return next;
    });

  const deleteSelected = async () => {
    for (const item of items.filter((i) => checked.has(i.uid ?? ""))) await remove(item);
    setChecked(new Set());
    showSuccess("profiles.page.batch.deleted");
  };

  const appliesTo = (item: PrfItem) => item.uid === currentRef.current;
  const scriptLogs = logs.data?.[GLOBAL_SCRIPT] ?? [];
  const hasException = scriptLogs.some(([level]) => level === "exception");
  const sources = (item: PrfItem) => ({
    profileUid: item.uid ?? "",
    mergeUid: item.option?.merge,
    groupsUid: item.option?.groups,
    proxiesUid: item.option?.proxies,
    globalMergeUid: GLOBAL_MERGE,
  });
  const afterSave = (item: PrfItem) => () => appliesTo(item) && void reactivate(false);

  return (
    <Box sx={{ height: "100%", display: "flex", flexDirection: "column", overflow: "hidden" }} data-testid="profiles-page">
      <Box sx={{ display: "flex", alignItems: "center", px: 2, py: 1, gap: 1 }}>
        <Typography component="h1" variant="h6" sx={{ fontWeight: 700, flex: 1 }}>
          {t("profiles.page.title")}
        </Typography>
        <Button size="small" sx={{ whiteSpace: "nowrap" }} onClick={() => setBatch((b) => !b)}>{t("profiles.page.actions.batch")}</Button>
        <Button size="small" sx={{ whiteSpace: "nowrap" }} onClick={() => void updateAll()} data-testid="update-all">{t("profiles.page.actions.updateAll")}</Button>
        <Button size="small" sx={{ whiteSpace: "nowrap" }} onClick={() => setEditing({ kind: "runtime" })}>{t("profiles.page.actions.viewRuntime")}</Button>
        <Button size="small" sx={{ whiteSpace: "nowrap" }} onClick={() => void reactivate(true)}>{t("profiles.page.actions.reactivate")}</Button>
      </Box>
      <Stack direction="row" spacing={1} sx={{ px: 2, pb: 1 }}>
        <TextField
          size="small"
          fullWidth
          placeholder={t("profiles.page.importForm.placeholder")}
          value={url}
          onChange={(e) => setUrl(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && !e.nativeEvent.isComposing && void doImport()}
          slotProps={{ htmlInput: { "data-testid": "import-url" } }}
        />
        <Button size="small" variant="outlined" onClick={() => void readClipboardText().then(setUrl).catch((e) => showError(e))}>
          {t("profiles.page.importForm.actions.paste")}
        </Button>
        <Button size="small" variant="contained" disabled={importing || url.trim() === ""} onClick={() => void doImport()} data-testid="import-button">
          {t("profiles.page.importForm.actions.import")}
        </Button>
        <Button size="small" variant="contained" onClick={() => setEditing({ kind: "form" })}>
          {t("profiles.page.importForm.actions.new")}
        </Button>
      </Stack>
      {batch && (
        <Stack direction="row" spacing={1} sx={{ px: 2, pb: 1, alignItems: "center" }}>
          <Button size="small" onClick={() => setChecked(checked.size === items.length ? new Set() : new Set(items.map((i) => i.uid ?? "")))}>
            {t(checked.size === items.length && items.length > 0 ? "profiles.page.batch.deselectAll" : "profiles.page.batch.selectAll")}
          </Button>
          <Button size="small" color="error" disabled={checked.size === 0} onClick={() => void deleteSelected()}>
            {t("profiles.page.batch.deleteSelected")}
          </Button>
          <Button size="small" onClick={() => (setBatch(false), setChecked(new Set()))}>{t("profiles.page.batch.done")}</Button>
          <Typography variant="caption">{t("profiles.page.batch.selected", { count: checked.size })}</Typography>
        </Stack>
      )}
      <Box sx={{ flex: 1, overflow: "auto", px: 2, pb: 2 }}>
        {(profiles.error || (profiles.data && !profiles.data.items)) && (
          <Button color="warning" variant="outlined" sx={{ mb: 1 }} onClick={() => void forceRefresh()}>
            {t("profiles.page.feedback.errors.unavailable")}
          </Button>
        )}
        <SortableList ids={ids} onMove={(a, o) => void move(a, o)}>
          <Box sx={{ display: "grid", gridTemplateColumns: "repeat(auto-fill, minmax(250px, 1fr))", gap: 1 }} data-testid="profile-list">
            {shown.map((item) => (
              <SortableItem key={item.uid ?? ""} id={item.uid ?? ""}>
                {(handle) => (
                  <ProfileCard
                    item={item}
                    handle={handle}
                    selected={item.uid === shownCurrent}
                    activating={(switcher.running?.profile === item.uid && switcher.running.showProgress) || activating === item.uid}
                    updating={state.profileUpdates.loading.has(item.uid ?? "")}
                    batch={batch}
                    checked={checked.has(item.uid ?? "")}
                    timerRevision={state.profileUpdates.timerRevisions[item.uid ?? ""] ?? 0}
                    updateRevision={state.profileUpdates.updateRevisions[item.uid ?? ""] ?? 0}
                    onClick={() => cardClick(item.uid ?? "")}
                    onMenu={(e) => openMenu(item, e)}
                    onRefresh={() => void update(item)}
                    onCheck={() => toggle(item.uid ?? "")}
                  />
                )}
              </SortableItem>
            ))}
          </Box>
        </SortableList>
        <Divider sx={{ my: 1.5 }} />
        <Box sx={{ display: "grid", gridTemplateColumns: "repeat(auto-fill, minmax(250px, 1fr))", gap: 1 }}>
          {([
            [GLOBAL_MERGE, "globalMerge", "Merge"],
            [GLOBAL_SCRIPT, "globalScript", "Script"],
          ] as const).map(([uid, kind, chip]) => (
            <Paper key={uid} variant="outlined" sx={{ p: 1.25 }} onDoubleClick={() => setEditing({ kind })} data-testid={`global-${chip}`}>
              <Stack direction="row" spacing={1} sx={{ alignItems: "center" }}>
                <Typography sx={{ flex: 1, fontWeight: 600 }}>{t(`profiles.page.globals.${kind}`)}</Typography>
                <Chip size="small" label={chip} />
              </Stack>
              <Stack direction="row" spacing={1} sx={{ mt: 1 }}>
                <Button size="small" onClick={() => setEditing({ kind })}>{t("profiles.components.menu.editFile")}</Button>
                <Button size="small" onClick={() => void runFlight("view-profile", () => commands.viewProfile(uid)).catch(() => undefined)}>
                  {t("profiles.components.menu.openFile")}
                </Button>
                {kind === "globalScript" && (
                  <Badge color="error" variant="dot" invisible={!hasException}>
                    <Button size="small" onClick={() => setEditing({ kind: "console" })}>{t("profiles.page.globals.console")}</Button>
                  </Badge>
                )}
              </Stack>
            </Paper>
          ))}
        </Box>
      </Box>

      <Menu open={menu !== null} onClose={() => setMenu(null)} anchorReference="anchorPosition" anchorPosition={menu ? { top: menu.y, left: menu.x } : undefined}>
        {menu && menuEntries(menu.item)}
      </Menu>

      <Dialog open={confirmDelete !== null} onClose={() => setConfirmDelete(null)}>
        <DialogTitle>{t("profiles.page.confirmDelete.title")}</DialogTitle>
        <DialogContent>{t("profiles.page.confirmDelete.message")}</DialogContent>
        <DialogActions>
          <Button onClick={() => setConfirmDelete(null)}>{t("shared.actions.cancel")}</Button>
          <Button color="error" onClick={() => (confirmDelete && void remove(confirmDelete), setConfirmDelete(null))}>
            {t("profiles.components.menu.delete")}
          </Button>
        </DialogActions>
      </Dialog>

      {editing?.kind === "form" && (
        <ProfileForm
          item={editing.item}
          onClose={() => setEditing(null)}
          onSaved={(uid) => {
            setEditing(null);
            void reread();
            if (uid && uid === currentRef.current) void reactivate(false);
          }}
        />
      )}
      {editing?.kind === "file" && (
        <FileEditor uid={editing.item.uid ?? ""} title={t("profiles.components.menu.editFile")} language="yaml" path={`profile:${editing.item.uid}.yaml`} applies={appliesTo(editing.item)} onApply={() => void reactivate(false)} onClose={() => setEditing(null)} />
      )}
      {editing?.kind === "merge" && (
        <FileEditor uid={editing.item.option?.merge ?? ""} title={t("profiles.components.menu.extendConfig")} language="yaml" path={`merge:${editing.item.option?.merge}.yaml`} description={<StageDescription stage="profileMerge" />} applies={appliesTo(editing.item)} onApply={() => void reactivate(false)} onClose={() => setEditing(null)} />
      )}
      {editing?.kind === "script" && (
        <FileEditor uid={editing.item.option?.script ?? ""} title={t("profiles.components.menu.extendScript")} language="javascript" path={`script:${editing.item.option?.script}.js`} description={<StageDescription stage="profileScript" />} applies={appliesTo(editing.item)} onApply={() => void reactivate(false)} onClose={() => setEditing(null)} />
      )}
      {editing?.kind === "globalMerge" && (
        <FileEditor uid={GLOBAL_MERGE} title={t("profiles.page.globals.globalMerge")} language="yaml" path="profile-more:Merge.yaml" description={<StageDescription stage="globalMerge" />} applies onApply={() => void reactivate(false)} onClose={() => setEditing(null)} />
      )}
      {editing?.kind === "globalScript" && (
        <FileEditor uid={GLOBAL_SCRIPT} title={t("profiles.page.globals.globalScript")} language="javascript" path="profile-more:Script.js" description={<StageDescription stage="globalScript" />} applies onApply={() => void reactivate(false)} onClose={() => setEditing(null)} resetTemplate={SCRIPT_TEMPLATE} />
      )}
      {editing?.kind === "rules" && (
        <RulesEditor uid={editing.item.option?.rules ?? ""} title={t("profiles.components.menu.editRules")} sources={sources(editing.item)} onClose={() => setEditing(null)} onSaved={afterSave(editing.item)} />
      )}
      {editing?.kind === "groups" && (
        <GroupsEditor uid={editing.item.option?.groups ?? ""} title={t("profiles.components.menu.editGroups")} sources={sources(editing.item)} onClose={() => setEditing(null)} onSaved={afterSave(editing.item)} />
      )}
      {editing?.kind === "proxies" && (
        <ProxiesEditor uid={editing.item.option?.proxies ?? ""} title={t("profiles.components.menu.editProxies")} sources={sources(editing.item)} onClose={() => setEditing(null)} onSaved={afterSave(editing.item)} />
      )}
      {editing?.kind === "runtime" && (
        <RuntimeViewer yaml={runtimeYaml} setYaml={setRuntimeYaml} onClose={() => setEditing(null)} />
      )}
      {editing?.kind === "qr" && (
        <Dialog open onClose={() => setEditing(null)}>
          <DialogTitle>{t("profiles.page.qr.title")}</DialogTitle>
          <DialogContent sx={{ display: "flex", justifyContent: "center", p: 3 }}>
            <Box sx={{ bgcolor: "#fff", p: 1.5 }}>
              <QRCodeSVG value={shareUrl(editing.item.url ?? "", editing.item.name ?? "")} size={220} />
            </Box>
          </DialogContent>
          <DialogActions>
            <Button onClick={() => setEditing(null)}>{t("shared.actions.close")}</Button>
          </DialogActions>
        </Dialog>
      )}
      {editing?.kind === "console" && (
        <Dialog open onClose={() => setEditing(null)} fullWidth maxWidth="md">
          <DialogTitle>{t("profiles.page.globals.console")}</DialogTitle>
          <DialogContent>
            <List dense>
              {scriptLogs.map(([level, text], n) => (
                <ListItem key={n} divider>
                  <ListItemText
                    primary={text}
                    secondary={level}
                    slotProps={{ primary: { sx: { color: level === "error" || level === "exception" ? "error.main" : undefined, fontFamily: "monospace", fontSize: 12 } } }}
                  />
                </ListItem>
              ))}
            </List>
          </DialogContent>
          <DialogActions>
            <Button onClick={() => setEditing(null)}>{t("shared.actions.close")}</Button>
          </DialogActions>
        </Dialog>
      )}
    </Box>
  );
}

function RuntimeViewer({ yaml, setYaml, onClose }: { yaml: string | null; setYaml: (v: string) => void; onClose: () => void }) {
  const t = useT();
  useEffect(() => {
    commands.getRuntimeYaml().then((v) => setYaml(String(v))).catch(() => setYaml("# Error getting runtime yaml"));
  }, [setYaml]);
  return (
    <EditorDialog
      open
      title={t("profiles.modals.runtime.title")}
      description={<Chip size="small" label={t("profiles.modals.runtime.readOnly")} />}
      value={yaml ?? ""}
      language="yaml"
      path="runtime-config.yaml"
      readOnly
      loading={yaml === null}
      onClose={onClose}
    />
  );
}
