import { Box, Button, CircularProgress, Dialog, DialogActions, DialogContent, DialogTitle, LinearProgress, List, ListItem, Typography } from "@mui/material";
import dayjs from "dayjs";

import type { ProxyProviderView } from "../../bindings/commands";
import { fromNow } from "../../components/shared/relative-time";
import { useProviderUpdates } from "../../components/shared/providers";
import { updateProxyProvider } from "../../services/cmds";
import { parseTraffic } from "../../services/format";
import { useT } from "../../services/translate";
import { providerUsage } from "./view";

const size = (n: number) => parseTraffic(n).join(" ");

export function ProviderDialog({ providers, onClose, onUpdated }: { providers: ProxyProviderView[]; onClose: () => void; onUpdated: () => Promise<unknown> }) {
  const t = useT();
  const { busy, run, runAll } = useProviderUpdates("proxy", updateProxyProvider, onUpdated);
  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm">
      <DialogTitle sx={{ display: "flex", alignItems: "center" }}>
        <Box sx={{ flex: 1 }}>{t("proxies.providers.title")}</Box>
        <Button size="small" variant="contained" data-testid="proxy-providers-update-all" onClick={() => runAll(providers.map((p) => p.name))}>
          {t("proxies.providers.updateAll")}
        </Button>
      </DialogTitle>
      <DialogContent>
        <List dense>
          {providers.map((p) => {
            const info = p.subscriptionInfo;
            return (
              <ListItem key={p.name} data-testid="proxy-provider" divider secondaryAction={
                <Button size="small" disabled={busy.has(p.name)} startIcon={busy.has(p.name) ? <CircularProgress size={12} color="inherit" data-testid="provider-updating" /> : undefined} onClick={() => void run(p.name)}>{t("proxies.providers.update")}</Button>
              }>
                <Box sx={{ width: "100%", pr: 8 }}>
                  <Typography sx={{ fontWeight: 600 }}>{p.name}</Typography>
                  <Typography variant="caption" color="text.secondary">
                    {t("proxies.providers.nodeCount", { count: p.proxyRecordIds.length })} · {p.vehicleType} · {t("proxies.providers.updateAt")} {fromNow(p.updatedAt)}
                  </Typography>
                  {info && (
                    <>
                      <Typography variant="caption" component="div" color="text.secondary">
                        {size(info.upload + info.download)} / {size(info.total)} · {info.expire > 0 ? dayjs(info.expire * 1000).format("YYYY-MM-DD") : "-"}
                      </Typography>
                      <LinearProgress variant="determinate" value={providerUsage(info)} />
                    </>
                  )}
                </Box>
              </ListItem>
            );
          })}
        </List>
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>{t("shared.actions.close")}</Button>
      </DialogActions>
    </Dialog>
  );
}
