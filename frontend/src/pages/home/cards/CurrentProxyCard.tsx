import { Box, Button, Chip, MenuItem, Select, Tooltip, Typography } from "@mui/material";
import { useEffect, useMemo, useRef, useState } from "react";

import type { ProxyGroupView, ProxyViewV1 } from "../../../bindings/commands";
import { useCoreData } from "../../../providers/core-data";
import { useCurrentNodeView } from "../../../providers/current-node-view";
import { currentProfile, useProfiles } from "../../../providers/queries";
import { useKestrin } from "../../../providers/settings";
import { readOpenLevel, switchProxyNode } from "../../../services/cmds";
import { compareDelays, DEFAULT_TIMEOUT, delayManager, isHttpUrl, shownDelay } from "../../../services/delay";
import { runFlight } from "../../../services/single-flight";
import { useT } from "../../../services/translate";
import { useNodeDelay } from "../../proxies/useDelay";
import { currentMember, delayName, findGroup, measuredNode, resolveMembers, SELECTABLE_TYPES, type ResolvedMember } from "../../proxies/view";
import { chooseGroup, delayWord, groupCandidates, requestedGroup } from "../logic";
import { Card } from "./Card";

const GROUP_KEY = "tarnwell-selected-proxy-group";
const SORT_KEY = "tarnwell-proxy-sort-type";

function storedGroup(uid: string): string | undefined {
  const key = `${GROUP_KEY}:${uid}`;
  const own = localStorage.getItem(key);
  if (own !== null) return JSON.parse(own) ?? undefined;
  const plain = localStorage.getItem(GROUP_KEY);
  if (plain === null) return undefined;
  localStorage.setItem(key, plain);
  localStorage.removeItem(GROUP_KEY);
  return JSON.parse(plain) ?? undefined;
}

// What a closed node menu renders: the shown node alone.
function shownMember(members: ResolvedMember[], name: string | undefined): ResolvedMember[] {
  const shown = members.find((m) => m.kind !== "unresolved" && m.name === name);
  return shown ? [shown] : [];
}

// Every member of one level, read from the chain of `top` with that level open.
function membersOf(view: ProxyViewV1, level: string): ResolvedMember[] {
  try {
    return resolveMembers(view, findGroup(view, level));
  } catch {
    return [];
  }
}

async function levelMembers(top: string, level: string): Promise<ResolvedMember[]> {
  try {
    return membersOf(await readOpenLevel(top, level), level);
  } catch {
    return [];
  }
}

const CAPS = [["udp", "UDP"], ["tfo", "TFO"], ["xudp", "XUDP"], ["mptcp", "MPTCP"], ["smux", "SMUX"]] as const;

function DelayStatus({ group, member }: { group: string; member: ResolvedMember | undefined }) {
  const t = useT();
  const cached = useNodeDelay(group, member ? delayName(member) : "");
  if (!member) return <Tooltip title={t("home.components.currentProxy.noNode")}><Typography data-testid="delay-word">{t(delayWord(undefined))}</Typography></Tooltip>;
  const history = member.kind === "node" ? member.node.history : member.kind === "group" ? member.group.history : [];
  const delay = shownDelay(cached, history);
  return <Typography data-testid="delay-word" data-delay={delay} sx={{ fontSize: 13 }}>{t(delayWord(delay))}</Typography>;
}

export function CurrentProxyCard() {
  const t = useT();
  const { clashConfig, ruleCounts: rules, refreshProxyView } = useCoreData();
  const { settings } = useKestrin();
  const profiles = useProfiles();
  const uid = currentProfile(profiles.data)?.uid ?? "";
  const mode = String((clashConfig.value as { mode?: unknown } | undefined)?.mode ?? "rule").toLowerCase();
  const [requested, setRequested] = useState<string | undefined>();
  const view = useCurrentNodeView(requested).data;
  const [chosen, setChosen] = useState<string | undefined>();
  const [sort] = useState<number>(() => Number(JSON.parse(localStorage.getItem(SORT_KEY) ?? "0")) || 0);
  const [checking, setChecking] = useState(false);
  // The level whose menu is open, and its members once read: the poll holds each level's shown node alone, as a group can hold every node.
  const [openLevel, setOpenLevel] = useState<string | undefined>();
  const [opened, setOpened] = useState<{ level: string; members: ResolvedMember[] } | undefined>();
  const openRef = useRef<string | undefined>(undefined);
  const timeout = settings?.default_latency_timeout ?? DEFAULT_TIMEOUT;

  const candidates = useMemo(() => (view ? groupCandidates(view, rules) : []), [view, rules]);
  let top: ProxyGroupView | undefined;
  if (view && mode === "global") top = view.global ?? undefined;
  else if (view && mode !== "direct") top = chooseGroup(candidates, chosen, storedGroup(uid))?.group;
  // The answer names the candidates; the shown group's chain is then read, at most once more.
  const wanted = requestedGroup(mode, top?.name, { chosen, stored: uid ? storedGroup(uid) : undefined, matchTarget: rules.matchTarget });
  useEffect(() => setRequested(wanted), [wanted]);

  // One level per nested selectable group, down to the current node.
  const levels: { group: ProxyGroupView; members: ResolvedMember[]; now: ResolvedMember | undefined }[] = [];
  if (view && top) {
    let group: ProxyGroupView | undefined = top;
    const seen = new Set<string>();
    while (group && !seen.has(group.name)) {
      seen.add(group.name);
      let members: ResolvedMember[] = [];
      try {
        members = resolveMembers(view, group);
      } catch {
        members = [];
      }
      const now = currentMember(view, group);
      levels.push({ group, members, now });
      group = now?.kind === "group" && SELECTABLE_TYPES.includes(now.group.type) ? now.group : undefined;
    }
  }
  const last = levels[levels.length - 1];
  const directNode = view?.direct && mode === "direct" ? view.records[view.direct] : undefined;
  const node = last?.now;

  const sorted = (group: string, members: ResolvedMember[]) => {
    const list = members.filter((m) => m.kind !== "unresolved");
    if (sort === 2) return [...list].sort((a, b) => a.name.localeCompare(b.name));
    if (sort === 1) {
      const d = (m: ResolvedMember) => shownDelay(delayManager.get(group, delayName(m)), m.kind === "node" ? m.node.history : []);
      return [...list].sort((a, b) => {
        const da = d(a);
        const db = d(b);
        if (da < 0 !== db < 0) return da < 0 ? 1 : -1;
        return compareDelays(da, db, timeout) || a.name.localeCompare(b.name);
      });
    }
    return list;
  };

  const choose = async (group: ProxyGroupView, name: string) => {
    try {
      await runFlight(`select-proxy-node:${group.name}`, () => switchProxyNode(group.name, name, group.fixed === name));
    } catch {
      // the runner showed the failure
    }
    await refreshProxyView();
  };

  const openMenu = async (level: string) => {
    openRef.current = level;
    setOpenLevel(level);
    if (!top) return;
    const members = await levelMembers(top.name, level);
    if (openRef.current === level) setOpened({ level, members });
  };

  const closeMenu = () => {
    openRef.current = undefined;
    setOpenLevel(undefined);
    setOpened(undefined);
  };

  const menuMembers = (level: (typeof levels)[number]) => {
    if (openLevel !== level.group.name) return shownMember(level.members, level.now?.name);
    return sorted(level.group.name, opened?.level === level.group.name ? opened.members : level.members);
  };

  const check = async () => {
    if (!last || !top) return;
    const url = last.group.testUrl || settings?.default_latency_test || undefined;
    delayManager.setUrl(last.group.name, url && isHttpUrl(url) ? url : undefined);
    setChecking(true);
    try {
      const members = await levelMembers(top.name, last.group.name);
      const nodes = members.filter((m) => m.name !== "DIRECT" && m.name !== "REJECT").map(measuredNode).filter((n): n is NonNullable<typeof n> => !!n);
      await delayManager.checkListDelay(nodes, last.group.name, timeout);
    } finally {
      setChecking(false);
      void refreshProxyView();
    }
  };

  // Automatic detection: the shown node 100 ms after the card shows, then every few minutes, one check at a time.
  const autoDetect = settings?.enable_auto_delay_detection === true && !!node && mode !== "direct";
  const autoMinutes = Math.max(1, Math.round(settings?.auto_delay_detection_interval_minutes ?? 5));
  const autoTarget = autoDetect && last && node ? { group: last.group, node: measuredNode(node) } : undefined;
  useEffect(() => {
    if (!autoTarget?.node) return;
    const { group, node: measured } = autoTarget;
    let running = false;
    const detect = async () => {
      if (running) return;
      running = true;
      try {
        const url = group.testUrl || settings?.default_latency_test || undefined;
        delayManager.setUrl(group.name, url && isHttpUrl(url) ? url : undefined);
        await delayManager.checkDelay(measured, group.name, timeout);
      } finally {
        running = false;
        void refreshProxyView();
      }
    };
    const first = setTimeout(() => void detect(), 100);
    const every = setInterval(() => void detect(), autoMinutes * 60000);
    return () => {
      clearTimeout(first);
      clearInterval(every);
    };
  }, [autoTarget?.group.name, autoTarget?.node?.name, autoMinutes, timeout]); // eslint-disable-line react-hooks/exhaustive-deps

  const caps = node?.kind === "node" ? node.node : directNode;
  return (
    <Card
      testId="card-proxy"
      title={t("home.components.currentProxy.title")}
      action={
        <Button size="small" data-testid="proxy-card-check" disabled={mode === "direct" || !last || checking} onClick={() => void check()}>
          {t("home.components.currentProxy.check")}
        </Button>
      }
    >
      {mode === "direct" ? (
        <Typography data-testid="current-node" sx={{ fontWeight: 700 }}>{directNode?.name ?? "DIRECT"}</Typography>
      ) : (
        <>
          {mode === "rule" && candidates.length > 0 && (
            <Select size="small" data-testid="proxy-card-group" value={top?.name ?? ""} onChange={(e) => {
              const name = String(e.target.value);
              setChosen(name);
              localStorage.setItem(`${GROUP_KEY}:${uid}`, JSON.stringify(name));
            }} sx={{ height: 32, fontSize: 13 }}>
              {candidates.map((c) => (
                <MenuItem key={c.group.name} value={c.group.name}>
                  {c.group.name} — {c.isDefault ? `${t("home.components.currentProxy.default")} · ` : ""}{t("home.components.currentProxy.ruleCount", { count: c.rules })}
                </MenuItem>
              ))}
            </Select>
          )}
          {mode === "global" && <Typography data-testid="proxy-card-global" sx={{ fontSize: 13, color: "text.secondary" }}>{top?.name ?? "GLOBAL"}</Typography>}
          {levels.map((level) => (
            <Select key={level.group.name} size="small" data-testid="proxy-card-node" value={level.now?.name ?? ""} onChange={(e) => void choose(level.group, String(e.target.value))} sx={{ height: 32, fontSize: 13 }}
              open={openLevel === level.group.name} onOpen={() => void openMenu(level.group.name)} onClose={closeMenu}>
              {menuMembers(level).map((m) => (
                <MenuItem key={`${m.name}#${m.occurrence}`} value={m.name}>{m.name}{level.group.fixed === m.name ? " ◆" : ""}</MenuItem>
              ))}
            </Select>
          ))}
          <Typography data-testid="current-node" sx={{ fontWeight: 700 }}>{node?.name ?? "-"}</Typography>
        </>
      )}
      <Box sx={{ display: "flex", gap: 0.5, alignItems: "center", flexWrap: "wrap" }}>
        <DelayStatus group={last?.group.name ?? ""} member={mode === "direct" ? undefined : node} />
        {caps && CAPS.filter(([k]) => caps[k]).map(([k, label]) => <Chip key={k} size="small" label={label} variant="outlined" sx={{ height: 18, fontSize: 10 }} />)}
      </Box>
    </Card>
  );
}
