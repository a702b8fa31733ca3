import { Box, Button, Chip, CircularProgress, Tooltip, Typography } from "@mui/material";

import { delayColor, delayKind, delayText, shownDelay } from "../../services/delay";
import { useT } from "../../services/translate";
import { NEVER_TESTED, type ResolvedMember } from "./view";
import { delayName } from "./view";
import { useNodeDelay } from "./useDelay";

const FLAGS = [
  ["udp", "UDP"],
  ["xudp", "XUDP"],
  ["tfo", "TFO"],
  ["mptcp", "MPTCP"],
  ["smux", "SMUX"],
] as const;

export function memberType(member: ResolvedMember): string {
  if (member.kind === "node") return member.node.type;
  if (member.kind === "group") return member.group.type;
  return "";
}

export function memberHistory(member: ResolvedMember) {
  return member.kind === "node" ? member.node.history : member.kind === "group" ? member.group.history : [];
}

type Props = {
  group: string;
  groupType: string;
  member: ResolvedMember;
  selected: boolean;
  pinned: boolean;
  showType: boolean;
  timeout: number;
  onSelect: () => void;
  onCheck: () => void;
};

export function NodeCard({ group, groupType, member, selected, pinned, showType, timeout, onSelect, onCheck }: Props) {
  const t = useT();
  const cached = useNodeDelay(group, delayName(member));
  const delay = shownDelay(cached, memberHistory(member));
  const kind = delayKind(delay, timeout);
  const testable = member.kind !== "unresolved" && !NEVER_TESTED.includes(member.name);
  const type = memberType(member);
  const caps = member.kind === "node" ? member.node : member.kind === "group" ? member.group : undefined;
  const badSelected = selected && type !== "Direct" && (kind === "untested" || kind === "timeout" || kind === "error");
  const color = delayColor(delay, timeout);
  return (
    <Box
      data-testid="proxy-node"
      data-name={member.name}
      data-selected={selected ? "true" : "false"}
      onClick={onSelect}
      sx={{
        height: "100%",
        mx: 0.5,
        px: 1.5,
        display: "flex",
        alignItems: "center",
        gap: 1,
        borderRadius: 2,
        cursor: member.kind === "unresolved" ? "default" : "pointer",
        bgcolor: selected ? "action.selected" : "background.paper",
        border: 1,
        borderColor: selected ? "primary.main" : "divider",
        opacity: member.kind === "unresolved" ? 0.6 : 1,
      }}
    >
      <Box sx={{ flex: 1, minWidth: 0 }}>
        <Typography noWrap sx={{ fontSize: 14, fontWeight: selected ? 700 : 500 }}>
          {member.name}
          {pinned && (
            <Tooltip title={groupType === "URLTest" ? t("proxies.page.tooltips.delayCheckToCancelFixed") : ""}>
              <Box component="span" data-testid="pin" sx={{ ml: 0.5, color: selected ? "primary.main" : "text.disabled" }}>◆</Box>
            </Tooltip>
          )}
        </Typography>
        {showType && (
          <Box sx={{ display: "flex", gap: 0.5, alignItems: "center", overflow: "hidden" }}>
            {member.kind === "group" && member.group.now && (
              <Typography noWrap sx={{ fontSize: 11, color: "text.secondary" }}>{member.group.now}</Typography>
            )}
            <Typography sx={{ fontSize: 11, color: "text.secondary" }}>{type}</Typography>
            {caps && FLAGS.filter(([k]) => caps[k]).map(([k, label]) => (
              <Chip key={k} label={label} size="small" variant="outlined" sx={{ height: 16, fontSize: 9 }} />
            ))}
          </Box>
        )}
      </Box>
      {badSelected && <Box component="span" data-testid="node-error-mark" sx={{ color: "error.main" }}>⚠</Box>}
      {testable && (
        <Box data-testid="node-delay" data-delay={delay} sx={{ minWidth: 56, textAlign: "right" }}>
          {kind === "testing" ? (
            <CircularProgress size={14} />
          ) : kind === "untested" ? (
            <Button size="small" sx={{ minWidth: 0, fontSize: 12 }} onClick={(e) => { e.stopPropagation(); onCheck(); }}>
              {t("proxies.page.actions.check")}
            </Button>
          ) : (
            <Typography
              onClick={(e) => { e.stopPropagation(); onCheck(); }}
              sx={{ fontSize: 13, color: color === "text" ? "text.primary" : `${color}.main` }}
            >
              {kind === "timeout" ? t("proxies.page.delay.timeout") : kind === "error" ? t("proxies.page.delay.error") : `${delayText(delay, timeout)} ms`}
            </Typography>
          )}
        </Box>
      )}
    </Box>
  );
}
