import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router";
import {
  Box,
  Button,
  ButtonGroup,
  Chip,
  CircularProgress,
  Dialog,
  DialogActions,
  DialogContent,
  IconButton,
  InputBase,
  MenuItem,
  Select,
  Switch,
  FormControlLabel,
  Tooltip,
  Typography,
} from "@mui/material";

import type { ProxyGroupView } from "../../bindings/commands";
import { SearchBox } from "../../components/shared/SearchBox";
import { VirtualList } from "../../components/shared/VirtualList";
import { useCoreData } from "../../providers/core-data";
import { useModeSwitch } from "../../components/shared/useModeSwitch";
import { currentProfile, useProfiles, useRuntimeSummary } from "../../providers/queries";
import { useKestrin } from "../../providers/settings";
import {
  closeAllConnections,
  commands,
  openLogsDir,
  recordSelectedNode,
  restartCore,
  switchProxyNode,
  updateProxyChainConfigInRuntime,
} from "../../services/cmds";
import { DEFAULT_TIMEOUT, delayManager, isHttpUrl, shownDelay } from "../../services/delay";
import { useIconSource } from "../../services/icon-cache";
import { showError, showWarning } from "../../services/notice";
import { runFlight } from "../../services/single-flight";
import { useT } from "../../services/translate";
import { MODES } from "../home/logic";
import { ChainPanel, type ChainItem } from "./ChainPanel";
import { memberHistory, memberType, NodeCard } from "./NodeCard";
import { ProviderDialog } from "./ProviderDialog";
import { useGroupDelays } from "./useDelay";
import {
  chainConnected,
  columnCount,
  delayName,
  filterNodes,
  firstCharacter,
  headState,
  loadHeadStates,
  measuredNode,
  resolveMembers,
  saveHeadStates,
  SELECTABLE_TYPES,
  shownGroups,
  sortNodes,
  standaloneNodes,
  type HeadState,
  type ResolvedMember,
  type SortType,
} from "./view";

const CHAIN_ENABLED = "proxy-chain-mode-enabled";
const CHAIN_EXIT = "proxy-chain-exit-node";
const CHAIN_GROUP = "proxy-chain-group";
const CHAIN_ITEMS = "proxy-chain-items";
const HEADER_HEIGHT = 60;
// A header grows by its open text field, in its row and in its box alike.
const headerHeight = (head: { textState: unknown; open: boolean }) => (head.textState && head.open ? HEADER_HEIGHT + 36 : HEADER_HEIGHT);
const ROW_HEIGHT = 64;

function readItems(): ChainItem[] {
  try {
    const value = JSON.parse(localStorage.getItem(CHAIN_ITEMS) ?? "[]");
    return Array.isArray(value) ? value : [];
  } catch {
    return [];
  }
}

type Row =
  | { kind: "header"; group: ProxyGroupView; head: HeadState; count: number }
  | { kind: "nodes"; group: ProxyGroupView; members: ResolvedMember[]; head: HeadState }
  | { kind: "empty"; group: ProxyGroupView };

function EmptyState({ title, buttons }: { title: string; buttons: ("profiles" | "restart" | "logs")[] }) {
  const t = useT();
  const navigate = useNavigate();
  return (
    <Box data-testid="proxies-empty" sx={{ flex: 1, display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center", gap: 2 }}>
      <Typography variant="h6" color="text.secondary">{t(title)}</Typography>
      <Box sx={{ display: "flex", gap: 1 }}>
        {buttons.includes("profiles") && <Button variant="contained" onClick={() => navigate("/profile")}>{t("proxies.page.actions.goToProfiles")}</Button>}
        {buttons.includes("restart") && (
          <Button variant="outlined" onClick={() => void runFlight("restart-core", restartCore).catch(() => undefined)}>{t("proxies.page.actions.restartCore")}</Button>
        )}
        {buttons.includes("logs") && <Button variant="outlined" onClick={() => void openLogsDir().catch(showError)}>{t("proxies.page.actions.openLogs")}</Button>}
      </Box>
    </Box>
  );
}

function GroupHeader({
  group,
  head,
  count,
  now,
  iconOn,
  toolsLeft,
  onHead,
  onLocate,
  onCheckAll,
  onSwap,
}: {
  group: ProxyGroupView;
  head: HeadState;
  count: number;
  now: string | undefined;
  iconOn: boolean;
  toolsLeft: boolean;
  onHead: (patch: Partial<HeadState>) => void;
  onLocate: () => void;
  onCheckAll: () => void;
  onSwap: () => void;
}) {
  const t = useT();
  const sortTips = ["proxies.page.tooltips.sortDefault", "proxies.page.tooltips.sortDelay", "proxies.page.tooltips.sortName"];
  const icon = useIconSource(iconOn ? group.icon : undefined, group.name.replace(/\s/g, ""));
  const tool = (label: string, text: string, action: () => void, testId: string) => (
    <Tooltip title={t(label)}>
      <IconButton size="small" data-testid={testId} onClick={(e) => { e.stopPropagation(); if (!head.open) onHead({ open: true }); action(); }} sx={{ fontSize: 14, width: 28, height: 28 }}>
        {text}
      </IconButton>
    </Tooltip>
  );
  const tools = (
    <Box
      sx={{ display: "flex", alignItems: "center" }}
      onClick={(e) => e.stopPropagation()}
      onDragOver={(e) => e.preventDefault()}
      onDrop={(e) => {
        if (e.dataTransfer.getData("text/plain") === "group-name") onSwap();
      }}
    >
      {tool("proxies.page.tooltips.locate", "◎", onLocate, "tool-locate")}
      {tool("proxies.page.tooltips.delayCheck", "⚡", onCheckAll, "tool-check")}
      {tool(sortTips[head.sortType], ["≡", "⇅", "A"][head.sortType], () => onHead({ sortType: ((head.sortType + 1) % 3) as SortType }), "tool-sort")}
      {tool("proxies.page.tooltips.delayCheckUrl", "↗", () => onHead({ textState: head.textState === "url" ? null : "url" }), "tool-url")}
      {tool(head.showType ? "proxies.page.tooltips.showBasic" : "proxies.page.tooltips.showDetail", head.showType ? "▤" : "▥", () => onHead({ showType: !head.showType }), "tool-detail")}
      {tool("proxies.page.tooltips.filter", "⌕", () => onHead({ textState: head.textState === "filter" ? null : "filter" }), "tool-filter")}
    </Box>
  );
  return (
    <Box data-testid="group-header" data-group={group.name} sx={{ height: headerHeight(head) - 4, display: "flex", flexDirection: "column", justifyContent: "center", px: 1.5, mx: 0.5, mt: 0.5, borderRadius: 2, bgcolor: "background.paper", cursor: "pointer" }} onClick={() => onHead({ open: !head.open })}>
      <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
        {toolsLeft && tools}
        {icon && <Box component="img" src={icon} alt="" sx={{ width: 28, height: 28 }} />}
        <Box sx={{ flex: 1, minWidth: 0 }} draggable onDragStart={(e) => e.dataTransfer.setData("text/plain", "group-name")}>
          <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
            <Typography noWrap sx={{ fontWeight: 700, fontSize: 15 }}>{group.name}</Typography>
            <Chip label={group.type} size="small" variant="outlined" sx={{ height: 18, fontSize: 10 }} />
            <Tooltip title={t("proxies.page.labels.proxyCount")}>
              <Chip label={count} size="small" sx={{ height: 18, fontSize: 10 }} />
            </Tooltip>
          </Box>
          <Typography noWrap sx={{ fontSize: 12, color: "text.secondary" }}>{now ?? "-"}</Typography>
        </Box>
        {!toolsLeft && tools}
        <Box component="span" sx={{ color: "text.secondary" }}>{head.open ? "▾" : "▸"}</Box>
      </Box>
      {head.textState && head.open && (
        <Box onClick={(e) => e.stopPropagation()} sx={{ display: "flex", mt: 0.5 }}>
          {head.textState === "filter" ? (
            <SearchBox
              testId="group-filter"
              value={head.filterText}
              options={{ matchCase: head.filterMatchCase, matchWholeWord: head.filterMatchWholeWord, useRegularExpression: head.filterUseRegularExpression }}
              placeholder={t("proxies.page.placeholders.filter")}
              onChange={(text, o) => onHead({ filterText: text, filterMatchCase: o.matchCase, filterMatchWholeWord: o.matchWholeWord, filterUseRegularExpression: o.useRegularExpression })}
            />
          ) : (
            <InputBase
              value={head.testUrl}
              placeholder={t("proxies.page.placeholders.delayCheckUrl")}
              inputProps={{ "data-testid": "group-test-url" }}
              onChange={(e) => onHead({ testUrl: e.target.value })}
              sx={{ flex: 1, border: 1, borderColor: "divider", borderRadius: 1, px: 1, height: 28, fontSize: 13 }}
            />
          )}
        </Box>
      )}
    </Box>
  );
}

export function ProxiesPage() {
  const t = useT();
  const { proxyView, runningMode, refreshProxyView } = useCoreData();
  const { settings, mutateKestrin, patchKestrin } = useKestrin();
  const profiles = useProfiles();
  const runtime = useRuntimeSummary();
  const view = proxyView.value;
  const profile = currentProfile(profiles.data);
  const uid = profile?.uid ?? "";
  const modeSwitch = useModeSwitch();
  const mode = modeSwitch.mode ?? "rule";
  const changeMode = modeSwitch.change;

  useEffect(() => proxyView.registerConsumer(), [proxyView.registerConsumer]); // eslint-disable-line react-hooks/exhaustive-deps

  // Header states per profile; a profile switch loads its own.
  const [heads, setHeads] = useState<Record<string, Partial<HeadState>>>({});
  useEffect(() => setHeads(loadHeadStates(localStorage, uid)), [uid]);
  const patchHead = useCallback((group: string, patch: Partial<HeadState>) => {
    setHeads((all) => {
      const next = { ...all, [group]: { ...headState(all, group), ...patch } };
      setTimeout(() => saveHeadStates(localStorage, uid, next), 0);
      return next;
    });
  }, [uid]);

  // The filter applies 600 ms after typing stops.
  const [applied, setApplied] = useState<Record<string, string>>({});
  useEffect(() => {
    const timer = setTimeout(() => {
      const next: Record<string, string> = {};
      for (const [g, h] of Object.entries(heads)) next[g] = h.filterText ?? "";
      setApplied(next);
    }, 600);
    return () => clearTimeout(timer);
  }, [heads]);

  const timeout = settings?.default_latency_timeout ?? DEFAULT_TIMEOUT;
  const [width, setWidth] = useState(window.innerWidth);
  useEffect(() => {
    const onResize = () => setWidth(window.innerWidth);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  const cols = columnCount(settings?.proxy_layout_column, width);

  const [chainOn, setChainOn] = useState(localStorage.getItem(CHAIN_ENABLED) === "true");
  const [confirmChain, setConfirmChain] = useState(false);
  const [providers, setProviders] = useState(false);

  let groups: ProxyGroupView[] = [];
  let viewError: unknown;
  try {
    groups = view ? shownGroups(view, mode) : [];
  } catch (error) {
    viewError = error;
  }
  const version = useGroupDelays(groups.map((g) => g.name));

  const testUrlOf = useCallback((group: ProxyGroupView) => {
    const head = headState(heads, group.name);
    return head.testUrl.trim() !== "" ? head.testUrl.trim() : group.testUrl || settings?.default_latency_test || undefined;
  }, [heads, settings?.default_latency_test]);

  const checkAll = useCallback(async (group: ProxyGroupView, members: ResolvedMember[]) => {
    const url = testUrlOf(group);
    if (url !== undefined && !isHttpUrl(url)) {
      showWarning("proxies.page.feedback.invalidTestUrl");
      return;
    }
    delayManager.setUrl(group.name, url);
    const nodes = members.map(measuredNode).filter((n): n is NonNullable<typeof n> => n !== undefined);
    await delayManager.checkListDelay(nodes, group.name, timeout);
    void refreshProxyView();
  }, [testUrlOf, timeout, refreshProxyView]);

  const checkOne = useCallback(async (group: ProxyGroupView, member: ResolvedMember) => {
    const node = measuredNode(member);
    if (!node) return;
    const url = testUrlOf(group);
    if (url !== undefined && !isHttpUrl(url)) {
      showWarning("proxies.page.feedback.invalidTestUrl");
      return;
    }
    delayManager.setUrl(group.name, url);
    await delayManager.checkDelay(node, group.name, timeout);
  }, [testUrlOf, timeout]);

  // Choices shown before the core confirms them; the view read after the
  // answer keeps them or, when the switch failed, brings the old one back.
  const [chosen, setChosen] = useState<Record<string, string>>({});
  const select = useCallback(async (group: ProxyGroupView, member: ResolvedMember) => {
    if (member.kind === "unresolved" || !SELECTABLE_TYPES.includes(group.type)) return;
    setChosen((c) => ({ ...c, [group.name]: member.name }));
    try {
      await runFlight(`select-proxy-node:${group.name}`, () => switchProxyNode(group.name, member.name, group.fixed === member.name));
    } catch (error) {
      console.error("[Proxies] node switch failed:", error);
    }
    await refreshProxyView();
    setChosen((c) => {
      if (c[group.name] !== member.name) return c;
      const { [group.name]: _answered, ...rest } = c;
      return rest;
    });
    if (mode === "global" && member.kind === "group") patchHead(member.name, { open: true });
  }, [refreshProxyView, mode, patchHead]);

  // Chain mode.
  const [chain, setChain] = useState<ChainItem[]>(readItems);
  const [chainGroup, setChainGroup] = useState<string>(localStorage.getItem(CHAIN_GROUP) ?? "");
  const [exitNode, setExitNode] = useState<string | null>(localStorage.getItem(CHAIN_EXIT));
  const [connecting, setConnecting] = useState(false);
  const saveChain = (items: ChainItem[]) => {
    setChain(items);
    localStorage.setItem(CHAIN_ITEMS, JSON.stringify(items));
  };
  const chainGroups = useMemo(() => (view ? view.groups.filter((g) => g.type === "Selector" || g.type === "URLTest") : []), [view]);
  const activeChainGroup = mode === "global" ? view?.global ?? undefined : chainGroups.find((g) => g.name === chainGroup) ?? chainGroups[0];

  useEffect(() => {
    if (!chainOn || !exitNode || chain.length > 0) return;
    void commands.getRuntimeProxyChainConfig(exitNode).then((text) => {
      const names = [...String(text).matchAll(/^\s*-\s*(?:name:\s*)?["']?([^"'\n]+?)["']?\s*$/gm)].map((m) => m[1]);
      const now = Date.now();
      saveChain(names.map((name, index) => ({ id: `${name}_${now}_${index}`, name, type: "", delay: -1 })));
    }).catch(() => undefined);
  }, [chainOn]); // eslint-disable-line react-hooks/exhaustive-deps

  const enterChain = () => setConfirmChain(true);
  const leaveChain = async () => {
    try {
      await runFlight("update-proxy-chain-runtime", () => updateProxyChainConfigInRuntime(null));
      localStorage.setItem(CHAIN_ENABLED, "false");
      setChainOn(false);
    } catch {
      // the notice comes from the runner; chain mode stays
    }
  };

  const chainNodes: ResolvedMember[] = useMemo(() => {
    if (!view) return [];
    if (mode === "global") return standaloneNodes(view, runtime.data?.proxyNames).map((node) => ({ kind: "node" as const, name: node.name, node, occurrence: 0 }));
    return activeChainGroup ? resolveMembers(view, activeChainGroup) : [];
  }, [view, mode, runtime.data, activeChainGroup]);

  const addToChain = (member: ResolvedMember) => {
    if (chain.some((c) => c.name === member.name)) {
      showWarning("proxies.chain.feedback.alreadyInChain", 3000);
      return;
    }
    const delay = shownDelay(delayManager.get(activeChainGroup?.name ?? "", member.name), memberHistory(member));
    saveChain([...chain, { id: `${member.name}_${Date.now()}_${chain.length}`, name: member.name, type: memberType(member), delay }]);
  };

  const known = (name: string) => !!view && Object.values(view.records).some((r) => r.name === name) || !!view?.groups.some((g) => g.name === name);
  const canConnect = chain.length >= 2 && chain.every((c) => known(c.name)) && (mode === "global" ? !!view?.global : !!activeChainGroup);
  const connected = chainConnected(chain.map((c) => c.name), exitNode, activeChainGroup?.now);

  const connect = async () => {
    if (!activeChainGroup) return;
    setConnecting(true);
    const group = mode === "global" ? "GLOBAL" : activeChainGroup.name;
    const last = chain[chain.length - 1].name;
    try {
      const saved = await runFlight("update-proxy-chain-runtime", () => updateProxyChainConfigInRuntime(chain.map((c) => c.name)), { errorNotice: false });
      if (!saved.ok) return;
      await runFlight(`select-proxy-node:${group}`, () => switchProxyNode(group, last, false), { errorNotice: false });
      await runFlight(`persist-selected-node:${group}`, () => recordSelectedNode(group, last), { errorNotice: false });
      localStorage.setItem(CHAIN_GROUP, group);
      localStorage.setItem(CHAIN_EXIT, last);
      setExitNode(last);
      await refreshProxyView();
    } catch (error) {
      window.alert(`${t("proxies.chain.feedback.connectFailed")}\n${String((error as { detail?: string })?.detail ?? error)}`);
    } finally {
      setConnecting(false);
    }
  };

  const disconnect = async () => {
    const group = localStorage.getItem(CHAIN_GROUP) ?? (mode === "global" ? "GLOBAL" : activeChainGroup?.name ?? "");
    try {
      await runFlight("update-proxy-chain-runtime", () => updateProxyChainConfigInRuntime(null), { errorNotice: false });
      let chosen = "DIRECT";
      try {
        await runFlight(`select-proxy-node:${group}`, () => switchProxyNode(group, "DIRECT", false), { errorNotice: false });
      } catch {
        chosen = chain[0]?.name ?? "DIRECT";
        await runFlight(`select-proxy-node:${group}`, () => switchProxyNode(group, chosen, false), { errorNotice: false });
      }
      await runFlight(`persist-selected-node:${group}`, () => recordSelectedNode(group, chosen), { errorNotice: false });
      localStorage.removeItem(CHAIN_GROUP);
      localStorage.removeItem(CHAIN_EXIT);
      setExitNode(null);
      await runFlight("close-all-connections", closeAllConnections, { errorNotice: false });
      await refreshProxyView();
    } catch (error) {
      window.alert(`${t("proxies.chain.feedback.disconnectFailed")}\n${String((error as { detail?: string })?.detail ?? error)}`);
    }
  };

  const deleteChain = async () => {
    try {
      await runFlight("update-proxy-chain-runtime", () => updateProxyChainConfigInRuntime(null));
      for (const key of [CHAIN_ITEMS, CHAIN_EXIT, CHAIN_GROUP]) localStorage.removeItem(key);
      setChain([]);
      setExitNode(null);
    } catch {
      // the notice comes from the runner; the stored chain stays
    }
  };

  const chooseChainGroup = async (name: string) => {
    try {
      await runFlight("update-proxy-chain-runtime", () => updateProxyChainConfigInRuntime(null), { errorNotice: false });
    } catch {
      // a stale runtime chain is cleared again on the next connect
    }
    for (const key of [CHAIN_ITEMS, CHAIN_EXIT]) localStorage.removeItem(key);
    setChain([]);
    setExitNode(null);
    setChainGroup(name);
    localStorage.setItem(CHAIN_GROUP, name);
  };

  // Rows of the list.
  const rows: Row[] = useMemo(() => {
    if (!view || viewError) return [];
    const out: Row[] = [];
    if (chainOn) {
      for (let i = 0; i < chainNodes.length; i += cols) out.push({ kind: "nodes", group: activeChainGroup ?? view.global!, members: chainNodes.slice(i, i + cols), head: { ...headState({}, ""), showType: true } });
      return out;
    }
    for (const group of groups) {
      const head = headState(heads, group.name);
      let members: ResolvedMember[];
      try {
        members = resolveMembers(view, group);
      } catch {
        members = [];
      }
      out.push({ kind: "header", group, head, count: members.length });
      if (!head.open) continue;
      const withDelay = members.map((m) => ({ m, name: m.name, type: memberType(m), delay: shownDelay(delayManager.get(group.name, delayName(m)), memberHistory(m)) }));
      const filtered = filterNodes(withDelay, applied[group.name] ?? head.filterText, { matchCase: head.filterMatchCase, matchWholeWord: head.filterMatchWholeWord, useRegularExpression: head.filterUseRegularExpression });
      const sorted = sortNodes(filtered, head.sortType, timeout).map((x) => x.m);
      if (sorted.length === 0) out.push({ kind: "empty", group });
      for (let i = 0; i < sorted.length; i += cols) out.push({ kind: "nodes", group, members: sorted.slice(i, i + cols), head });
    }
    return out;
  }, [view, viewError, groups, heads, applied, cols, timeout, version, chainOn, chainNodes, activeChainGroup]); // eslint-disable-line react-hooks/exhaustive-deps

  const listRef = useRef<import("../../components/shared/VirtualList").VirtualListHandle>(null);
  const heightOf = useCallback((i: number) => {
    const row = rows[i];
    if (row?.kind === "header") return headerHeight(row.head);
    return row?.kind === "empty" ? 40 : ROW_HEIGHT;
  }, [rows]);

  const locate = (group: ProxyGroupView) => {
    const index = rows.findIndex((r) => r.kind === "nodes" && r.group.name === group.name && r.members.some((m) => m.name === group.now));
    if (index >= 0) listRef.current?.scrollToIndex(index);
  };
  const jumpTo = (name: string) => {
    const index = rows.findIndex((r) => r.kind === "header" && r.group.name === name);
    if (index >= 0) listRef.current?.scrollToIndex(index);
  };

  const toolsLeft = settings?.proxy_group_tools_position === "left";
  // The cached settings change first and come back if the write fails.
  const swapTools = () => {
    const next = toolsLeft ? "right" : "left";
    void mutateKestrin((cur) => ({ ...(cur as NonNullable<typeof cur>), proxy_group_tools_position: next }));
    void patchKestrin({ proxy_group_tools_position: next }).catch(() => undefined);
  };
  const providerList = view?.providers ?? [];
  const hasProviders = providerList.length > 0 || view?.providerState === "unavailable";

  // Empty states before any group is drawn.
  const remoteOrLocal = (profiles.data?.items ?? []).filter((p) => p.type === "remote" || p.type === "local");
  let empty: { title: string; buttons: ("profiles" | "restart" | "logs")[] } | undefined;
  let loading = false;
  if (mode === "direct" && !chainOn) empty = { title: "proxies.page.empty.directMode", buttons: [] };
  // A retry after a failed read keeps its message instead of a spinner.
  else if (profiles.isLoading || (proxyView.pending && !view && !proxyView.error) || runningMode.pending) loading = true;
  else if (remoteOrLocal.length === 0) empty = { title: "proxies.page.empty.noSubscription", buttons: ["profiles"] };
  else if (!remoteOrLocal.some((p) => p.uid === profiles.data?.current)) empty = { title: "proxies.page.empty.noActiveSubscription", buttons: ["profiles"] };
  else if (rows.length === 0 && (runningMode.value === "NotRunning" || proxyView.error || viewError)) empty = { title: "proxies.page.empty.coreUnavailable", buttons: ["restart", "logs"] };
  else if (rows.length === 0) empty = { title: "proxies.page.empty.noProxyInfo", buttons: ["profiles", "restart", "logs"] };

  const renderRow = (i: number) => {
    const row = rows[i];
    if (row.kind === "header") {
      const members = (() => { try { return resolveMembers(view!, row.group); } catch { return []; } })();
      return (
        <GroupHeader
          group={row.group}
          head={row.head}
          count={row.count}
          now={chosen[row.group.name] ?? row.group.now}
          iconOn={settings?.enable_group_icon !== false}
          toolsLeft={toolsLeft}
          onHead={(patch) => patchHead(row.group.name, patch)}
          onLocate={() => setTimeout(() => locate(row.group), 0)}
          onCheckAll={() => void checkAll(row.group, members)}
          onSwap={swapTools}
        />
      );
    }
    if (row.kind === "empty") return <Typography sx={{ px: 3, py: 1, fontSize: 13 }} color="text.secondary">{t("proxies.page.empty.noMatch")}</Typography>;
    return (
      <Box sx={{ display: "grid", gridTemplateColumns: `repeat(${cols}, minmax(0, 1fr))`, height: ROW_HEIGHT - 8, my: 0.5 }}>
        {row.members.map((member) => (
          <NodeCard
            key={`${member.name}#${member.occurrence}`}
            group={row.group.name}
            groupType={row.group.type}
            member={member}
            selected={!chainOn && (chosen[row.group.name] ?? row.group.now) === member.name}
            pinned={row.group.fixed === member.name}
            showType={row.head.showType}
            timeout={timeout}
            onSelect={() => (chainOn ? addToChain(member) : void select(row.group, member))}
            onCheck={() => void checkOne(row.group, member)}
          />
        ))}
      </Box>
    );
  };

  return (
    <Box sx={{ height: "100%", display: "flex", flexDirection: "column" }}>
      <Box sx={{ display: "flex", alignItems: "center", px: 2, py: 1, gap: 1, flexWrap: "wrap" }}>
        <Typography component="h1" variant="h6" sx={{ fontWeight: 700, flex: 1, display: "flex", alignItems: "center", gap: 0.5 }}>
          {chainOn && <Box component="span" sx={{ color: "warning.main" }}>⚠</Box>}
          {t(chainOn ? "proxies.page.chainTitle" : "proxies.page.title")}
        </Typography>
        {hasProviders && (
          <Button size="small" variant="outlined" data-testid="proxy-providers-button" color={view?.providerState === "unavailable" ? "warning" : "primary"} disabled={view?.providerState === "unavailable"} onClick={() => setProviders(true)}>
            {t("proxies.providers.button")}
          </Button>
        )}
        <FormControlLabel
          control={<Switch size="small" data-testid="chain-toggle" checked={chainOn} onChange={() => (chainOn ? void leaveChain() : enterChain())} />}
          label={<Typography sx={{ fontSize: 13 }}>{t("proxies.chain.toggle")}</Typography>}
        />
        <ButtonGroup size="small" data-testid="proxies-modes">
          {MODES.map((m) => (
            <Button key={m} data-mode={m} variant={m === mode ? "contained" : "outlined"} onClick={() => void changeMode(m)}>
              {t(`proxies.page.modes.${m}`)}
            </Button>
          ))}
        </ButtonGroup>
      </Box>
      {chainOn && mode === "rule" && chainGroups.length > 0 && (
        <Box sx={{ px: 2, pb: 1, display: "flex", alignItems: "center", gap: 1 }}>
          <Typography sx={{ fontSize: 13 }}>{t("proxies.chain.selectRules")}</Typography>
          <Select size="small" data-testid="chain-group" value={activeChainGroup?.name ?? ""} onChange={(e) => void chooseChainGroup(String(e.target.value))} sx={{ minWidth: 160, height: 30 }}>
            {chainGroups.map((g) => <MenuItem key={g.name} value={g.name}>{g.name}</MenuItem>)}
          </Select>
        </Box>
      )}
      <Box sx={{ flex: 1, minHeight: 0, display: "flex" }}>
        {loading ? (
          <Box sx={{ flex: 1, display: "flex", alignItems: "center", justifyContent: "center" }}><CircularProgress /></Box>
        ) : empty ? (
          <EmptyState title={empty.title} buttons={empty.buttons} />
        ) : (
          <>
            <VirtualList ref={listRef} testId="proxy-list" count={rows.length} heightOf={heightOf} render={renderRow} overscan={4} />
            {!chainOn && mode === "rule" && (
              <Navigator groups={groups} onJump={jumpTo} enabled={settings?.enable_hover_jump_navigator !== false} delay={Math.max(0, settings?.hover_jump_navigator_delay ?? 280)} />
            )}
          </>
        )}
        {chainOn && (
          <ChainPanel
            items={chain}
            connected={connected}
            canConnect={canConnect}
            connecting={connecting}
            onRemove={(id) => saveChain(chain.filter((c) => c.id !== id))}
            onConnect={() => void connect()}
            onDisconnect={() => void disconnect()}
            onDelete={() => void deleteChain()}
          />
        )}
      </Box>
      <Dialog open={confirmChain} onClose={() => setConfirmChain(false)}>
        <DialogContent>
          <Typography data-testid="chain-warning">{t("proxies.chain.confirm.message")}</Typography>
        </DialogContent>
        <DialogActions>
          <Button onClick={() => setConfirmChain(false)}>{t("proxies.chain.confirm.keepDisabled")}</Button>
          <Button variant="contained" color="warning" onClick={() => {
            setConfirmChain(false);
            localStorage.setItem(CHAIN_ENABLED, "true");
            setChainOn(true);
          }}>
            {t("proxies.chain.confirm.enable")}
          </Button>
        </DialogActions>
      </Dialog>
      {providers && view && <ProviderDialog providers={providerList} onClose={() => setProviders(false)} onUpdated={refreshProxyView} />}
    </Box>
  );
}

function Navigator({ groups, onJump, enabled, delay }: { groups: ProxyGroupView[]; onJump: (name: string) => void; enabled: boolean; delay: number }) {
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  if (groups.length < 2) return null;
  return (
    <Box data-testid="jump-navigator" sx={{ width: 28, display: "flex", flexDirection: "column", alignItems: "center", overflowY: "auto", py: 1 }}>
      {groups.map((g) => (
        <Tooltip key={g.name} title={g.name} placement="left">
          <Box
            component="button"
            type="button"
            onClick={() => onJump(g.name)}
            onMouseEnter={() => { if (enabled) timer.current = setTimeout(() => onJump(g.name), delay); }}
            onFocus={() => { if (enabled) timer.current = setTimeout(() => onJump(g.name), delay); }}
            onMouseLeave={() => clearTimeout(timer.current)}
            onBlur={() => clearTimeout(timer.current)}
            sx={{ border: 0, background: "none", color: "text.secondary", fontFamily: "inherit", fontSize: 12, cursor: "pointer", py: 0.25 }}
          >
            {firstCharacter(g.name)}
          </Box>
        </Tooltip>
      ))}
    </Box>
  );
}

