import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import {
  Box, Button, ClickAwayListener, Dialog, DialogActions, DialogContent, DialogTitle, Fab, IconButton, MenuItem, Paper, Select, Switch, Tab, Tabs,
  ToggleButton, ToggleButtonGroup, Typography,
} from "@mui/material";

import { trafficStream, useSharedStream } from "../../components/layout/TrafficBox";
import { fromNow } from "../../components/shared/relative-time";
import { SearchBox } from "../../components/shared/SearchBox";
import { VirtualList } from "../../components/shared/VirtualList";
import { currentProfile, useProfiles } from "../../providers/queries";
import { useVisibility } from "../../providers/visibility";
import { closeAllConnections, closeConnection } from "../../services/cmds";
import { connectionsFeed, type Connection, type ConnectionsState } from "../../services/core-streams";
import { parseTraffic } from "../../services/format";
import { buildMatcher, type SearchOptions } from "../../services/search";
import { runFlight } from "../../services/single-flight";
import { useT } from "../../services/translate";
import { moved, SortableItem, SortableList } from "../profiles/Sortable";
import {
  canHide, candidates, cellText, chainsText, COLUMNS, columnOrder, hostText, matchesSearch, nextSort, orderList, processText, sortConnections,
  type ColumnField, type ListOrder, type RuleKind, type SortState,
} from "./logic";
import { RuleDialog, type RuleTarget } from "./RuleDialog";

// The closed list, search and filter outlive the page.
let stateNow: ConnectionsState;
const listeners = new Set<() => void>();
const feed = connectionsFeed((s) => {
  stateNow = s;
  for (const l of listeners) l();
});
stateNow = feed.current();
let lastSearch: { text: string; options: SearchOptions } = { text: "", options: { matchCase: false, matchWholeWord: false, useRegularExpression: false } };
let lastNetwork: "all" | "tcp" | "udp" = "all";

function useConnections(enabled: boolean): ConnectionsState {
  useEffect(() => (enabled ? feed.subscribe(() => undefined) : undefined), [enabled]);
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => stateNow,
  );
}

function stored<T>(key: string, fallback: T): T {
  try {
    const value = JSON.parse(localStorage.getItem(key) ?? "null");
    return value ?? fallback;
  } catch {
    return fallback;
  }
}
const store = (key: string, value: unknown) => localStorage.setItem(key, JSON.stringify(value));

const size = (n: number, suffix = "") => {
  const [v, u] = parseTraffic(n);
  return `${v} ${u}${suffix}`;
};

// Relative times refresh every 5 s while the page is visible.
function useTick(enabled: boolean): number {
  const [tick, setTick] = useState(0);
  useEffect(() => {
    if (!enabled) return;
    const timer = setInterval(() => setTick((n) => n + 1), 5000);
    return () => clearInterval(timer);
  }, [enabled]);
  return tick;
}

const KIND_OF: Partial<Record<ColumnField, RuleKind>> = { process: "process", source: "source", destination: "destination", host: "domain" };

const CELL = { flexShrink: 0, padding: "0 8px", overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" } as const;

const SPEEDS: readonly ColumnField[] = ["dlSpeed", "ulSpeed"];

// Each column starts at its width and gives way, the wide ones most, down to
// its least width or its header's, whichever is wider; a table that still
// does not fit scrolls sideways. Cut texts end in an ellipsis and show whole
// in the detail panel.
const CELL_PADDING = 16;
type Least = Partial<Record<ColumnField, number>>;
const leastOf = (column: (typeof COLUMNS)[number], least: Least) => Math.max(column.minWidth, least[column.field] ?? 0);
const cellStyle = (column: (typeof COLUMNS)[number], width: number | undefined, least: Least) => ({
  ...CELL,
  // Figures are short: they give way less than the texts.
  flex: `0 ${column.numeric ? 0.3 : 1} ${width ?? column.width}px`,
  minWidth: leastOf(column, least),
  textAlign: column.numeric ? ("right" as const) : ("left" as const),
});

const TableRow = memo(function TableRow({ c, fields, widths, least, onCell, closed }: {
  c: Connection; fields: ColumnField[]; widths: Record<string, number>; least: Least; onCell: (c: Connection, field: ColumnField) => void; tick: number; closed: boolean;
}) {
  return (
    <Box data-testid="connection-row" data-id={c.id} sx={{ display: "flex", height: 40, alignItems: "center", borderBottom: 1, borderColor: "divider", fontSize: 13, cursor: "pointer", "&:hover": { bgcolor: "action.hover" } }}>
      {fields.map((f) => {
        const column = COLUMNS.find((x) => x.field === f)!;
        // Plain cells: rows scrolled into view are many, a styled box each would be built anew.
        return (
          <div key={f} data-field={f} onClick={() => onCell(c, f)} style={cellStyle(column, widths[f], least)}>
            {f === "time" ? fromNow(c.start) : closed && SPEEDS.includes(f) ? "-" : cellText(f, c)}
          </div>
        );
      })}
    </Box>
  );
});

function ConnectionTable({ list, onCell, tick, closed }: { list: readonly Connection[]; onCell: (c: Connection, field: ColumnField) => void; tick: number; closed: boolean }) {
  const t = useT();
  const [sort, setSort] = useState<SortState>(null);
  const [widths, setWidths] = useState<Record<string, number>>(() => stored("connection-table-widths", {}));
  const [settings] = useColumnSettings();
  // The same array while the columns stay, so rows of unchanged connections are not drawn again.
  const fields = useMemo(() => settings.order.filter((f) => settings.visibility[f] !== false), [settings]);
  const sorted = useMemo(() => sortConnections(list, sort), [list, sort]);
  const drag = useRef<{ field: ColumnField; x: number; width: number } | null>(null);
  // The headers' own widths, read as they are drawn and again when a font
  // or the language changes them.
  const labels = useRef<Partial<Record<ColumnField, HTMLElement | null>>>({});
  const [least, setLeast] = useState<Least>({});
  const measure = useCallback(() => {
    const next: Least = {};
    for (const f of fields) next[f] = Math.ceil(labels.current[f]?.getBoundingClientRect().width ?? 0) + CELL_PADDING;
    setLeast((prev) => (fields.every((f) => prev[f] === next[f]) ? prev : next));
  }, [fields]);
  useLayoutEffect(() => {
    measure();
    const observer = new ResizeObserver(measure);
    for (const f of fields) {
      const label = labels.current[f];
      if (label) observer.observe(label);
    }
    return () => observer.disconnect();
  }, [fields, measure, sort, t]);

  const startDrag = (e: React.PointerEvent, field: ColumnField) => {
    e.stopPropagation();
    const column = COLUMNS.find((c) => c.field === field)!;
    // From the width the column is drawn at: in a table made to fit, less than its own.
    const drawn = (e.currentTarget as HTMLElement).parentElement?.getBoundingClientRect().width;
    drag.current = { field, x: e.clientX, width: drawn ?? widths[field] ?? column.width };
    const move = (ev: PointerEvent) => {
      if (!drag.current) return;
      const width = Math.max(leastOf(column, least), drag.current.width + ev.clientX - drag.current.x);
      setWidths((w) => ({ ...w, [field]: width }));
    };
    const up = () => {
      drag.current = null;
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      setWidths((w) => {
        store("connection-table-widths", w);
        return w;
      });
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  const tableWidth = fields.reduce((sum, f) => sum + leastOf(COLUMNS.find((c) => c.field === f)!, least), 0);
  const heightOf = useCallback(() => 40, []);

  return (
    <Box sx={{ flex: 1, minHeight: 0, overflowX: "auto", display: "flex", flexDirection: "column" }}>
      <Box sx={{ width: "100%", minWidth: tableWidth, flex: 1, minHeight: 0, display: "flex", flexDirection: "column" }}>
        <Box data-testid="connections-header" sx={{ display: "flex", height: 36, alignItems: "center", borderBottom: 1, borderColor: "divider", fontSize: 12, fontWeight: 600, color: "text.secondary" }}>
          {fields.map((f) => {
            const column = COLUMNS.find((c) => c.field === f)!;
            const mark = sort?.field === f ? (sort.direction === "asc" ? " ▲" : " ▼") : "";
            return (
              <Box key={f} data-testid="column-header" data-field={f} data-sort={sort?.field === f ? sort.direction : ""} onClick={() => setSort((s) => nextSort(s, f))}
                style={cellStyle(column, widths[f], least)} sx={{ position: "relative", cursor: "pointer", userSelect: "none" }}>
                <span ref={(el) => void (labels.current[f] = el)} style={{ display: "inline-block" }}>{t(column.label)}{mark}</span>
                <Box data-testid="column-resize" onPointerDown={(e) => startDrag(e, f)} onClick={(e) => e.stopPropagation()}
                  sx={{ position: "absolute", right: 0, top: 0, bottom: 0, width: 6, cursor: "col-resize", "&:hover": { bgcolor: "divider" } }} />
              </Box>
            );
          })}
        </Box>
        <VirtualList testId="connections-list" count={sorted.length} heightOf={heightOf} overscan={6}
          render={(i) => <TableRow c={sorted[i]} fields={fields} widths={widths} least={least} onCell={onCell} tick={tick} closed={closed} />} />
      </Box>
    </Box>
  );
}

type ColumnSettings = { order: ColumnField[]; visibility: Partial<Record<ColumnField, boolean>> };
const columnListeners = new Set<() => void>();
let columnSettings: ColumnSettings = { order: columnOrder(stored("connection-table-order", null)), visibility: stored("connection-table-visibility", {}) };

function setColumnSettings(next: ColumnSettings | null) {
  if (next === null) {
    localStorage.removeItem("connection-table-widths");
    localStorage.removeItem("connection-table-visibility");
    localStorage.removeItem("connection-table-order");
    columnSettings = { order: columnOrder(null), visibility: {} };
  } else {
    columnSettings = next;
    store("connection-table-order", next.order);
    store("connection-table-visibility", next.visibility);
  }
  for (const l of columnListeners) l();
}

function useColumnSettings(): [ColumnSettings, number] {
  const [version, setVersion] = useState(0);
  useEffect(() => {
    const l = () => setVersion((n) => n + 1);
    columnListeners.add(l);
    return () => void columnListeners.delete(l);
  }, []);
  return [columnSettings, version];
}

function ColumnsDialog({ onClose, onReset }: { onClose: () => void; onReset: () => void }) {
  const t = useT();
  const [settings] = useColumnSettings();
  const ids = settings.order as string[];
  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="xs" data-testid="columns-dialog">
      <DialogTitle>{t("connections.page.columns")}</DialogTitle>
      <DialogContent>
        <SortableList ids={ids} onMove={(a, o) => setColumnSettings({ ...settings, order: moved(settings.order, ids, a, o) })}>
          {settings.order.map((f) => {
            const visible = settings.visibility[f] !== false;
            const locked = visible && !canHide(f, settings.visibility);
            return (
              <SortableItem key={f} id={f}>
                {(handle) => (
                  <Box data-testid="column-option" data-field={f} sx={{ display: "flex", alignItems: "center", gap: 1, py: 0.25 }}>
                    <IconButton size="small" aria-label={t("connections.page.dragHandle")} {...handle} sx={{ cursor: "grab" }}>⋮⋮</IconButton>
                    <Typography sx={{ flex: 1 }}>{t(COLUMNS.find((c) => c.field === f)!.label)}</Typography>
                    <Switch size="small" checked={visible} disabled={locked}
                      onChange={(e) => setColumnSettings({ ...settings, visibility: { ...settings.visibility, [f]: e.target.checked ? true : false } })} />
                  </Box>
                )}
              </SortableItem>
            );
          })}
        </SortableList>
      </DialogContent>
      <DialogActions>
        <Button data-testid="columns-reset" onClick={() => {
          setColumnSettings(null);
          onReset();
        }}>{t("connections.page.resetColumns")}</Button>
        <Button onClick={onClose}>{t("shared.actions.close")}</Button>
      </DialogActions>
    </Dialog>
  );
}

function ListRow({ c, active, onOpen, onProcess }: { c: Connection; active: boolean; onOpen: () => void; onProcess: () => void }) {
  const t = useT();
  const process = processText(c);
  const speed = c.curUpload >= 100 || c.curDownload >= 100 ? `${size(c.curUpload, "/s")} / ${size(c.curDownload, "/s")}` : "";
  return (
    <Box data-testid="connection-row" data-id={c.id} onClick={onOpen} sx={{ height: 56, px: 2, display: "flex", alignItems: "center", gap: 1, borderBottom: 1, borderColor: "divider", cursor: "pointer" }}>
      <Box sx={{ flex: 1, minWidth: 0 }}>
        <Typography noWrap sx={{ fontSize: 14 }}>{hostText(c)}</Typography>
        <Typography noWrap sx={{ fontSize: 12, color: "text.secondary" }}>
          {c.metadata.network} · {c.metadata.type} · {process && (
            <>
              <Box component="span" data-testid="row-process" sx={{ textDecoration: "underline" }} onClick={(e) => {
                e.stopPropagation();
                onProcess();
              }}>{process}</Box>
              {" · "}
            </>
          )}{chainsText(c)} · {fromNow(c.start)}{speed && ` · ${speed}`}
        </Typography>
      </Box>
      {active && (
        <Button size="small" data-testid="row-close" onClick={(e) => {
          e.stopPropagation();
          void closeConnection(c.id).catch(() => undefined);
        }}>{t("connections.page.closeConnection")}</Button>
      )}
    </Box>
  );
}

const DETAIL_FIELDS: [string, (c: Connection) => string][] = [
  ["host", (c) => hostText(c)],
  ["downloaded", (c) => size(c.download)],
  ["uploaded", (c) => size(c.upload)],
  ["dlSpeed", (c) => size(c.curDownload, "/s")],
  ["ulSpeed", (c) => size(c.curUpload, "/s")],
  ["chains", (c) => chainsText(c)],
  ["rule", (c) => cellText("rule", c)],
  ["process", (c) => (c.metadata.processPath ? `${c.metadata.process}(${c.metadata.processPath})` : c.metadata.process)],
  ["time", (c) => fromNow(c.start)],
  ["source", (c) => cellText("source", c)],
  ["destination", (c) => c.metadata.destinationIP || c.metadata.remoteDestination],
  ["destinationPort", (c) => c.metadata.destinationPort],
  ["type", (c) => cellText("type", c)],
];

// A click on another connection opens that one instead of closing the panel.
const onAnotherRow = (event: MouseEvent | TouchEvent) => event.target instanceof Element && !!event.target.closest('[data-testid="connection-row"]');

function Detail({ c, active, canRule, onRule, onClose }: { c: Connection; active: boolean; canRule: boolean; onRule: () => void; onClose: () => void }) {
  const t = useT();
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  return (
    <ClickAwayListener onClickAway={(event) => !onAnotherRow(event) && onClose()}>
    <Paper elevation={8} data-testid="connection-detail" sx={{ position: "absolute", right: 16, bottom: 16, width: 360, p: 2, zIndex: 5 }}>
      <Box sx={{ display: "grid", gridTemplateColumns: "auto 1fr", columnGap: 1.5, rowGap: 0.5, fontSize: 13 }}>
        {DETAIL_FIELDS.map(([label, text]) => (
          <Box key={label} sx={{ display: "contents" }}>
            <Box sx={{ color: "text.secondary" }}>{t(`connections.columns.${label}`)}</Box>
            <Box data-testid={`detail-field-${label}`} sx={{ wordBreak: "break-all" }}>{(active || !label.endsWith("Speed")) && text(c) || "-"}</Box>
          </Box>
        ))}
      </Box>
      <Box sx={{ display: "flex", gap: 1, mt: 1.5, justifyContent: "flex-end" }}>
        <Button size="small" data-testid="detail-rule" disabled={!canRule} onClick={onRule}>{t("connections.page.configureRule")}</Button>
        {active && <Button size="small" color="error" data-testid="detail-close" onClick={() => void closeConnection(c.id).catch(() => undefined)}>{t("connections.page.closeConnection")}</Button>}
        <Button size="small" onClick={onClose}>{t("shared.actions.close")}</Button>
      </Box>
    </Paper>
    </ClickAwayListener>
  );
}

export function ConnectionsPage() {
  const t = useT();
  const visible = useVisibility();
  const state = useConnections(visible);
  const traffic = useSharedStream(trafficStream, "$sub$getClashTraffic", visible);
  const tick = useTick(visible);
  const [layout, setLayout] = useState<"table" | "list">(() => (stored<{ layout?: string }>("connections-setting", {}).layout === "list" ? "list" : "table"));
  const [tab, setTab] = useState<"active" | "closed">("active");
  const [order, setOrder] = useState<ListOrder>("default");
  const [network, setNetwork] = useState(lastNetwork);
  const [search, setSearch] = useState(lastSearch);
  const [columns, setColumns] = useState(false);
  const [tableKey, setTableKey] = useState(0);
  const [detail, setDetail] = useState<{ id: string; kind: RuleKind } | null>(null);
  // The dialog keeps the profile it was opened for: a later switch is
  // refused there, never followed.
  const [ruleFor, setRuleFor] = useState<{ c: Connection; kind: RuleKind; target: RuleTarget } | null>(null);
  const { data: profiles } = useProfiles();
  const profile = currentProfile(profiles);

  const matcher = useMemo(() => buildMatcher(search.text, search.options), [search]);
  const source = tab === "active" ? state.activeConnections : state.closedConnections;
  const shown = useMemo(() => {
    const filtered = source.filter((c) => (network === "all" || c.metadata.network === network) && matchesSearch(c, matcher.matches));
    return layout === "list" ? orderList(filtered, order) : filtered;
  }, [source, network, matcher, layout, order]);

  const open = detail && (state.activeConnections.find((c) => c.id === detail.id) ?? state.closedConnections.find((c) => c.id === detail.id));
  const detailActive = !!open && state.activeConnections.some((c) => c.id === open.id);
  const target = profile?.uid && profile.option?.rules ? { profile: profile.uid, rules: profile.option.rules, name: profile.name ?? profile.uid } : undefined;
  const onCell = useCallback((c: Connection, field: ColumnField) => setDetail({ id: c.id, kind: KIND_OF[field] ?? "domain" }), []);
  const heightOf = useCallback(() => 56, []);
  const closeDetail = useCallback(() => setDetail(null), []);

  return (
    <Box sx={{ height: "100%", display: "flex", flexDirection: "column", position: "relative" }}>
      <Box sx={{ display: "flex", alignItems: "center", px: 2, py: 1, gap: 1.5 }}>
        <Typography component="h1" variant="h6" sx={{ fontWeight: 700, flex: 1 }}>{t("connections.page.title")}</Typography>
        <Typography data-testid="total-download" variant="body2" color="text.secondary">{t("connections.page.downloaded")}: {size(traffic.downTotal)}</Typography>
        <Typography data-testid="total-upload" variant="body2" color="text.secondary">{t("connections.page.uploaded")}: {size(traffic.upTotal)}</Typography>
        <ToggleButtonGroup size="small" exclusive value={layout} onChange={(_, v) => {
          if (!v) return;
          setLayout(v);
          setDetail(null);
          store("connections-setting", { layout: v });
        }}>
          <ToggleButton value="table" data-testid="layout-table">{t("connections.page.tableView")}</ToggleButton>
          <ToggleButton value="list" data-testid="layout-list">{t("connections.page.listView")}</ToggleButton>
        </ToggleButtonGroup>
        <Button size="small" variant="contained" color="error" data-testid="close-all"
          onClick={() => void runFlight("close-all-connections", closeAllConnections).catch(() => undefined)}>
          {t("connections.page.closeAll")}
        </Button>
      </Box>
      <Box sx={{ display: "flex", alignItems: "center", px: 2, pb: 1, gap: 1 }}>
        <Tabs value={tab} onChange={(_, v) => setTab(v)} sx={{ minHeight: 36, "& .MuiTab-root": { minHeight: 36, py: 0 } }}>
          <Tab value="active" data-testid="tab-active" label={`${t("connections.page.active")} ${state.activeConnections.length}`} />
          <Tab value="closed" data-testid="tab-closed" label={`${t("connections.page.closed")} ${state.closedConnections.length}`} />
        </Tabs>
        {layout === "list" && (
          <Select size="small" value={order} data-testid="list-order" onChange={(e) => setOrder(e.target.value as ListOrder)}>
            <MenuItem value="default">{t("connections.page.order.default")}</MenuItem>
            <MenuItem value="upload">{t("connections.page.order.upload")}</MenuItem>
            <MenuItem value="download">{t("connections.page.order.download")}</MenuItem>
          </Select>
        )}
        <Select size="small" value={network} data-testid="network-filter" onChange={(e) => {
          lastNetwork = e.target.value as typeof lastNetwork;
          setNetwork(lastNetwork);
        }}>
          <MenuItem value="all">{t("connections.page.all")}</MenuItem>
          <MenuItem value="tcp">TCP</MenuItem>
          <MenuItem value="udp">UDP</MenuItem>
        </Select>
        <Box sx={{ flex: 1, display: "flex" }}>
          <SearchBox testId="connections-search" value={search.text} options={search.options} invalid={!matcher.isValid}
            placeholder={t("connections.page.search")}
            onChange={(text, options) => {
              lastSearch = { text, options };
              setSearch(lastSearch);
            }} />
        </Box>
        {layout === "table" && <Button size="small" variant="outlined" data-testid="columns-button" onClick={() => setColumns(true)}>{t("connections.page.columns")}</Button>}
      </Box>
      {shown.length === 0 ? (
        <Box data-testid="connections-empty" sx={{ flex: 1, display: "flex", alignItems: "center", justifyContent: "center", flexDirection: "column", color: "text.disabled" }}>
          <Box component="svg" viewBox="0 0 64 64" sx={{ width: 96, height: 96 }}>
            <rect x="8" y="16" width="48" height="36" rx="4" fill="none" stroke="currentColor" strokeWidth="3" />
            <path d="M8 28h48" stroke="currentColor" strokeWidth="3" />
          </Box>
          <Typography sx={{ mt: 1 }}>{t("connections.page.empty")}</Typography>
        </Box>
      ) : layout === "table" ? (
        <ConnectionTable key={tableKey} list={shown} onCell={onCell} tick={tick} closed={tab === "closed"} />
      ) : (
        <VirtualList testId="connections-list" count={shown.length} heightOf={heightOf} overscan={6}
          render={(i) => <ListRow c={shown[i]} active={tab === "active"} onOpen={() => setDetail({ id: shown[i].id, kind: "domain" })} onProcess={() => setDetail({ id: shown[i].id, kind: "process" })} />} />
      )}
      {tab === "closed" && state.closedConnections.length > 0 && (
        <Fab variant="extended" size="small" color="primary" data-testid="clear-closed" sx={{ position: "absolute", left: 24, bottom: 24 }} onClick={() => feed.clearClosed()}>
          {t("connections.page.clear")}
        </Fab>
      )}
      {open && (
        <Detail c={open} active={detailActive} canRule={!!target && Object.keys(candidates(open)).length > 0}
          onRule={() => target && setRuleFor({ c: open, kind: detail.kind, target })} onClose={closeDetail} />
      )}
      {ruleFor && <RuleDialog connection={ruleFor.c} initialKind={ruleFor.kind} target={ruleFor.target} onClose={() => setRuleFor(null)} />}
      {columns && <ColumnsDialog onClose={() => setColumns(false)} onReset={() => setTableKey((k) => k + 1)} />}
    </Box>
  );
}
