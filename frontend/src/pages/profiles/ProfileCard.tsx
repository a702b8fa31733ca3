import { Box, Checkbox, CircularProgress, IconButton, LinearProgress, Paper, Tooltip, Typography } from "@mui/material";
import dayjs from "dayjs";
import relativeTime from "dayjs/plugin/relativeTime";
import { useEffect, useState, type MouseEvent } from "react";

import type { PrfItem } from "../../bindings/commands";
import { parseTraffic } from "../../services/format";
import { useT } from "../../services/translate";
import { getNextUpdateTime } from "./commands";
import { nextUpdateText, sourceHost, usagePercent } from "./logic";

dayjs.extend(relativeTime);

export type CardProps = {
  item: PrfItem;
  selected: boolean;
  activating: boolean;
  updating: boolean;
  batch: boolean;
  checked: boolean;
  timerRevision: number;
  updateRevision: number;
  handle: Record<string, unknown>;
  onClick: () => void;
  onMenu: (e: MouseEvent) => void;
  onRefresh: () => void;
  onCheck: () => void;
};

const size = (n: number) => parseTraffic(n).join("");

// One profile: name, source, last update or next update, usage and expiry.
export function ProfileCard(p: CardProps) {
  const t = useT();
  const { item } = p;
  const remote = item.type === "remote";
  const [showNext, setShowNext] = useState(false);
  const [nextLine, setNextLine] = useState<{ key: string; params?: Record<string, unknown> } | null>(null);
  const [, redraw] = useState(0);

  const updated = item.updated ?? 0;
  useEffect(() => {
    if (!remote || !updated) return;
    const age = Date.now() / 1000 - updated;
    const every = age < 3600 ? 50_000 : age < 86_400 ? 3_000_000 : 0;
    if (!every) return;
    const timer = setInterval(() => redraw((n) => n + 1), every);
    return () => clearInterval(timer);
  }, [remote, updated]);

  const readNext = async () => {
    const interval = item.option?.update_interval;
    if (!interval) return setNextLine(nextUpdateText(interval, null, 0));
    try {
      const next = await getNextUpdateTime(item.uid ?? "");
      setNextLine(nextUpdateText(interval, next, Date.now() / 1000));
    } catch {
      setNextLine({ key: "profiles.components.card.unknown" });
    }
  };
  useEffect(() => {
    if (!showNext) return;
    const timer = setTimeout(() => void readNext(), 1000);
    return () => clearTimeout(timer);
  }, [p.timerRevision]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (showNext) void readNext();
  }, [p.updateRevision, showNext]); // eslint-disable-line react-hooks/exhaustive-deps

  const host = sourceHost(item.url);
  const extra = item.extra;
  const hasUsage = extra !== undefined && (extra.total > 0 || extra.upload > 0 || extra.download > 0);
  const name = item.name || t("profiles.components.card.defaultName");
  return (
    <Paper
      data-testid="profile-card"
      data-uid={item.uid ?? ""}
      data-selected={p.selected ? "true" : "false"}
      variant="outlined"
      onClick={() => (p.batch ? p.onCheck() : p.onClick())}
      onContextMenu={(e) => {
        e.preventDefault();
        p.onMenu(e);
      }}
      sx={(theme) => ({
        p: 1.25,
        cursor: "pointer",
        position: "relative",
        borderColor: p.selected ? theme.palette.primary.main : undefined,
        borderWidth: p.selected ? 2 : 1,
        bgcolor: p.selected ? `${theme.palette.primary.main}14` : undefined,
      })}
    >
      <Box sx={{ display: "flex", alignItems: "center", gap: 0.5 }}>
        {p.batch && <Checkbox size="small" checked={p.checked} sx={{ p: 0.25 }} />}
        <Box {...p.handle} onClick={(e) => e.stopPropagation()} sx={{ cursor: "grab", color: "text.disabled", px: 0.25 }}>
          ⋮⋮
        </Box>
        <Typography noWrap sx={{ flex: 1, fontWeight: 600 }} title={name} data-testid="profile-name">
          {name}
        </Typography>
        {p.activating && <CircularProgress size={16} data-testid="switch-spinner" />}
        {remote && (
          <Tooltip title={t("profiles.components.menu.update")}>
            <span>
              <IconButton size="small" disabled={p.updating} onClick={(e) => (e.stopPropagation(), p.onRefresh())} aria-label={t("profiles.components.menu.update")}>
                {p.updating ? <CircularProgress size={14} /> : <span aria-hidden>⟳</span>}
              </IconButton>
            </span>
          </Tooltip>
        )}
      </Box>
      <Box sx={{ display: "flex", gap: 1, fontSize: 12, color: "text.secondary", mt: 0.25 }}>
        <Typography noWrap variant="caption" sx={{ flex: 1 }} title={item.desc || undefined}>
          {item.desc || `${t("profiles.components.card.from")} ${host ?? t("profiles.components.card.localFile")}`}
        </Typography>
        {remote && updated > 0 && (
          <Typography
            variant="caption"
            data-testid="update-time"
            onClick={(e) => {
              e.stopPropagation();
              setShowNext((v) => !v);
            }}
          >
            {showNext && nextLine ? t(nextLine.key, nextLine.params) : dayjs(updated * 1000).fromNow()}
          </Typography>
        )}
      </Box>
      <Box sx={{ display: "flex", fontSize: 12, color: "text.secondary", mt: 0.25 }}>
        <Typography variant="caption" sx={{ flex: 1 }}>
          {hasUsage ? `${size(extra.upload + extra.download)} / ${size(extra.total)}` : updated > 0 ? dayjs(updated * 1000).format("YYYY-MM-DD HH:mm") : ""}
        </Typography>
        {hasUsage && <Typography variant="caption">{extra.expire ? dayjs(extra.expire * 1000).format("YYYY-MM-DD") : "-"}</Typography>}
      </Box>
      <LinearProgress variant="determinate" value={hasUsage ? usagePercent(extra) : 0} sx={{ mt: 0.75, height: 3, borderRadius: 2 }} />
    </Paper>
  );
}
