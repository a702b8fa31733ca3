import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import dayjs from "dayjs";
import { Box, Button, MenuItem, Select, Typography } from "@mui/material";

import { SearchBox } from "../../components/shared/SearchBox";
import { VirtualList, type VirtualListHandle } from "../../components/shared/VirtualList";
import { useVisibility } from "../../providers/visibility";
import { getClashLogs } from "../../services/cmds";
import { LogStream, type LogEntry } from "../../services/core-streams";
import { buildMatcher, type SearchOptions } from "../../services/search";
import { MONO_FONT_LIST } from "../../services/theme";
import { useT } from "../../services/translate";
import { highlight, passesType, readLogSettings, searchText, TYPE_FILTERS, typeColor, writeLogSettings, type LogSettings } from "./logic";

// The buffer and the search outlive the page.
const listeners = new Set<() => void>();
const stream = new LogStream(
  { fill: getClashLogs, stamp: () => dayjs().format("MM-DD HH:mm:ss") },
  () => {
    for (const l of listeners) l();
  },
);
let lastSearch: { text: string; options: SearchOptions } = { text: "", options: { matchCase: false, matchWholeWord: false, useRegularExpression: false } };

const subscribe = (l: () => void) => {
  listeners.add(l);
  return () => void listeners.delete(l);
};

function LogRow({ entry, query, options }: { entry: LogEntry; query: string; options: SearchOptions }) {
  return (
    <Box data-testid="log-row" data-type={entry.type} sx={{ px: 2, py: 0.75, borderBottom: 1, borderColor: "divider", fontSize: 13, fontFamily: MONO_FONT_LIST, height: "100%", overflow: "hidden" }}>
      <Box component="span" sx={{ color: "text.secondary", mr: 1 }}>{entry.time}</Box>
      <Box component="span" data-testid="log-type" sx={{ color: typeColor(entry.type), fontWeight: 700, mr: 1 }}>{entry.type.toUpperCase()}</Box>
      <Box component="span" data-testid="log-payload" sx={{ overflowWrap: "anywhere" }}>
        {highlight(entry.payload, query, options).map((piece, i) =>
          piece.hit ? <Box key={i} component="mark" data-testid="log-hit" sx={{ bgcolor: "warning.light", color: "inherit" }}>{piece.text}</Box> : piece.text,
        )}
      </Box>
    </Box>
  );
}

export function LogsPage() {
  const t = useT();
  const visible = useVisibility();
  const [settings, setSettings] = useState<LogSettings>(readLogSettings);
  const [search, setSearch] = useState(lastSearch);
  const entries = useSyncExternalStore(subscribe, () => stream.entries);
  const list = useRef<VirtualListHandle>(null);
  const following = useRef(true);

  useEffect(() => {
    if (!visible || !settings.enable) {
      stream.stop();
      return;
    }
    stream.start(settings.logLevel);
    return () => stream.stop();
  }, [visible, settings.enable, settings.logLevel]);

  const update = (patch: Partial<LogSettings>) => setSettings(writeLogSettings(patch));
  const matcher = useMemo(() => buildMatcher(search.text, search.options), [search]);
  const shown = useMemo(() => {
    const filtered = entries.filter((e) => passesType(e, settings.logFilter) && matcher.matches(searchText(e)));
    return settings.logOrder === "desc" ? filtered.reverse() : filtered;
  }, [entries, settings.logFilter, settings.logOrder, matcher]);
  const heightOf = useCallback(() => 52, []);

  useEffect(() => {
    if (settings.logOrder === "asc" && following.current) list.current?.scrollToIndex(shown.length);
  }, [shown, settings.logOrder]);

  return (
    <Box sx={{ height: "100%", display: "flex", flexDirection: "column" }}>
      <Box sx={{ display: "flex", alignItems: "center", px: 2, py: 1, gap: 1 }}>
        <Typography component="h1" variant="h6" sx={{ fontWeight: 700, flex: 1 }}>{t("logs.page.title")}</Typography>
        <Button size="small" variant="outlined" data-testid="logs-pause" onClick={() => {
          // Closed here, not after the next render: a line arriving in between would land after the pause.
          if (settings.enable) stream.stop();
          else stream.fromNowOn();
          update({ enable: !settings.enable });
        }}>
          {t(settings.enable ? "logs.page.pause" : "logs.page.resume")}
        </Button>
        <Button size="small" variant="outlined" data-testid="logs-order" onClick={() => update({ logOrder: settings.logOrder === "asc" ? "desc" : "asc" })}>
          {t(settings.logOrder === "asc" ? "logs.page.oldestFirst" : "logs.page.newestFirst")}
        </Button>
        <Button size="small" variant="outlined" color="error" data-testid="logs-clear" onClick={() => stream.clear()}>{t("logs.page.clear")}</Button>
      </Box>
      <Box sx={{ display: "flex", alignItems: "center", px: 2, pb: 1, gap: 1 }}>
        <Select size="small" value={settings.logFilter} data-testid="logs-type" onChange={(e) => update({ logFilter: e.target.value })}>
          {TYPE_FILTERS.map((f) => (
            <MenuItem key={f.value} value={f.value} data-value={f.value}>{f.value === "all" ? t("logs.page.all") : f.label}</MenuItem>
          ))}
        </Select>
        <Box sx={{ flex: 1, display: "flex" }}>
          <SearchBox testId="logs-search" value={search.text} options={search.options} invalid={!matcher.isValid} placeholder={t("logs.page.search")}
            onChange={(text, options) => {
              lastSearch = { text, options };
              setSearch(lastSearch);
            }} />
        </Box>
      </Box>
      {shown.length === 0 ? (
        <Typography data-testid="logs-empty" sx={{ p: 4, textAlign: "center" }} color="text.secondary">{t("logs.page.empty")}</Typography>
      ) : (
        <VirtualList ref={list} testId="logs-list" count={shown.length} heightOf={heightOf} overscan={8}
          onScroll={() => {
            const el = list.current?.element();
            if (el) following.current = el.scrollHeight - el.scrollTop - el.clientHeight <= 20;
          }}
          render={(i) => <LogRow entry={shown[i]} query={search.text.toLowerCase()} options={search.options} />} />
      )}
    </Box>
  );
}
