import { Box, Button, IconButton, Tooltip, Typography } from "@mui/material";

import { useT } from "../../services/translate";

export type ChainItem = { id: string; name: string; type: string; delay: number };

export function chainDelayColor(delay: number): string {
  if (delay <= 0) return "error.main";
  if (delay < 200) return "success.main";
  if (delay < 800) return "warning.main";
  return "error.main";
}

type Props = {
  items: ChainItem[];
  connected: boolean;
  canConnect: boolean;
  connecting: boolean;
  onRemove: (id: string) => void;
  onConnect: () => void;
  onDisconnect: () => void;
  onDelete: () => void;
};

export function ChainPanel({ items, connected, canConnect, connecting, onRemove, onConnect, onDisconnect, onDelete }: Props) {
  const t = useT();
  const few = items.length < 2;
  return (
    <Box data-testid="chain-panel" sx={{ width: 260, borderLeft: 1, borderColor: "divider", display: "flex", flexDirection: "column", p: 1.5, gap: 1 }}>
      <Typography sx={{ fontWeight: 700 }}>{t("proxies.chain.title")}</Typography>
      <Box sx={{ display: "flex", gap: 1 }}>
        {connected ? (
          <Button size="small" variant="contained" color="error" data-testid="chain-disconnect" onClick={onDisconnect}>
            {t("proxies.chain.disconnect")}
          </Button>
        ) : (
          <Tooltip title={few ? t("proxies.chain.minNodesTooltip") : ""}>
            <span>
              <Button size="small" variant="contained" data-testid="chain-connect" disabled={!canConnect || connecting} onClick={onConnect}>
                {connecting ? t("proxies.chain.connecting") : t("proxies.chain.connect")}
              </Button>
            </span>
          </Tooltip>
        )}
        <Button size="small" color="warning" data-testid="chain-delete" disabled={items.length === 0} onClick={onDelete}>
          {t("proxies.chain.delete")}
        </Button>
      </Box>
      <Box sx={{ flex: 1, overflowY: "auto" }}>
        {items.map((item, index) => (
          <Box key={item.id} data-testid="chain-item" sx={{ display: "flex", alignItems: "center", gap: 1, py: 0.5, borderBottom: 1, borderColor: "divider" }}>
            <Box component="span" sx={{ color: "text.disabled", cursor: "grab" }}>⋮⋮</Box>
            <Typography sx={{ fontSize: 11, width: 36, color: "primary.main" }}>
              {index === 0 ? t("proxies.chain.entry") : index === items.length - 1 ? t("proxies.chain.exit") : index + 1}
            </Typography>
            <Box sx={{ flex: 1, minWidth: 0 }}>
              <Typography noWrap sx={{ fontSize: 13 }}>{item.name}</Typography>
              <Typography sx={{ fontSize: 11, color: "text.secondary" }}>{item.type}</Typography>
            </Box>
            {item.delay >= 0 && (
              <Typography sx={{ fontSize: 12, color: chainDelayColor(item.delay) }}>
                {item.delay === 0 ? t("proxies.page.delay.timeout") : item.delay > 100000 ? t("proxies.page.delay.error") : `${item.delay}ms`}
              </Typography>
            )}
            <IconButton size="small" aria-label={t("proxies.chain.remove")} onClick={() => onRemove(item.id)}>✕</IconButton>
          </Box>
        ))}
      </Box>
      <Typography data-testid="chain-hint" variant="caption" color={items.length === 1 ? "warning.main" : "text.secondary"}>
        {items.length === 1 ? t("proxies.chain.minNodesHint") : t("proxies.chain.hint")}
      </Typography>
    </Box>
  );
}
