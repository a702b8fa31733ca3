import { Box, Button, Checkbox, Dialog, DialogActions, DialogContent, DialogTitle, FormControlLabel, Grid, IconButton, Skeleton, Tooltip, Typography } from "@mui/material";
import { lazy, Suspense, useState, type ReactNode } from "react";

import { useKestrin } from "../../providers/settings";
import { entryLightweightMode } from "../../services/cmds";
import { showError } from "../../services/notice";
import { openUrl } from "../../services/shell-plugins";
import { runFlight } from "../../services/single-flight";
import { useT } from "../../services/translate";
import { CurrentProxyCard } from "./cards/CurrentProxyCard";
import { ModeCard } from "./cards/ModeCard";
import { NetworkCard } from "./cards/NetworkCard";
import { ProfileCard } from "./cards/ProfileCard";
import { TrafficCard } from "./cards/TrafficCard";
import { CoreStoppedAlert } from "./CoreStoppedAlert";
import { loadClashInfoCard, loadIpInfoCard, loadSystemInfoCard, loadTestCard } from "./lazy-cards";
import { CARD_KEYS, cardDialogKey, cardVisibility, shownCards, type CardKey } from "./logic";

const TestCard = lazy(() => loadTestCard().then((m) => ({ default: m.TestCard })));
const IpInfoCard = lazy(() => loadIpInfoCard().then((m) => ({ default: m.IpInfoCard })));
const ClashInfoCard = lazy(() => loadClashInfoCard().then((m) => ({ default: m.ClashInfoCard })));
const SystemInfoCard = lazy(() => loadSystemInfoCard().then((m) => ({ default: m.SystemInfoCard })));

export const MANUAL_URL = "https://quenor.app/help/";

const lazyBox = (card: ReactNode) => <Suspense fallback={<Skeleton variant="rounded" height={200} />}>{card}</Suspense>;

const CARDS: Partial<Record<CardKey, { width: number; render: () => ReactNode }>> = {
  profile: { width: 6, render: () => <ProfileCard /> },
  proxy: { width: 6, render: () => <CurrentProxyCard /> },
  network: { width: 6, render: () => <NetworkCard /> },
  mode: { width: 6, render: () => <ModeCard /> },
  traffic: { width: 12, render: () => <TrafficCard /> },
  test: { width: 6, render: () => lazyBox(<TestCard />) },
  ip: { width: 6, render: () => lazyBox(<IpInfoCard />) },
  clashinfo: { width: 6, render: () => lazyBox(<ClashInfoCard />) },
  systeminfo: { width: 6, render: () => lazyBox(<SystemInfoCard />) },
};

function CardSettings({ initial, onClose }: { initial: Record<CardKey, boolean>; onClose: () => void }) {
  const t = useT();
  const { patchKestrin, mutateKestrin } = useKestrin();
  const [draft, setDraft] = useState(initial);
  const save = async () => {
    void mutateKestrin((cur) => ({ ...(cur as NonNullable<typeof cur>), home_cards: draft }));
    try {
      await patchKestrin({ home_cards: draft });
      onClose();
    } catch (error) {
      showError(error);
    }
  };
  return (
    <Dialog open onClose={onClose}>
      <DialogTitle>{t("home.page.cardSettings")}</DialogTitle>
      <DialogContent sx={{ display: "grid", gridTemplateColumns: "1fr 1fr" }}>
        {CARD_KEYS.filter((k) => k !== "info").map((key) => (
          <FormControlLabel
            key={key}
            control={<Checkbox data-testid={`card-toggle-${key}`} checked={draft[key]} onChange={(e) => setDraft({ ...draft, [key]: e.target.checked })} />}
            label={t(`home.page.cards.${key}`)}
          />
        ))}
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>{t("shared.actions.cancel")}</Button>
        <Button variant="contained" data-testid="card-settings-save" onClick={() => void save()}>{t("shared.actions.save")}</Button>
      </DialogActions>
    </Dialog>
  );
}

export function HomePage() {
  const t = useT();
  const { settings } = useKestrin();
  const [dialog, setDialog] = useState(false);
  const visible = cardVisibility(settings?.home_cards);
  const cards = shownCards(settings?.home_cards).filter((k) => CARDS[k]);
  return (
    <Box sx={{ height: "100%", display: "flex", flexDirection: "column" }}>
      <Box sx={{ display: "flex", alignItems: "center", px: 2, py: 1, gap: 0.5 }}>
        <Typography component="h1" variant="h6" sx={{ fontWeight: 700, flex: 1 }}>{t("home.page.title")}</Typography>
        <Tooltip title={t("home.page.tooltips.lightweight")}>
          <IconButton size="small" onClick={() => void runFlight("entry-lightweight-mode", entryLightweightMode, { errorNotice: false }).catch(() => undefined)}>◐</IconButton>
        </Tooltip>
        <Tooltip title={t("home.page.tooltips.manual")}>
          <IconButton size="small" onClick={() => void openUrl(MANUAL_URL).catch(showError)}>?</IconButton>
        </Tooltip>
        <Tooltip title={t("home.page.tooltips.settings")}>
          <IconButton size="small" data-testid="home-card-settings" onClick={() => setDialog(true)}>⚙</IconButton>
        </Tooltip>
      </Box>
      <CoreStoppedAlert />
      <Box sx={{ flex: 1, overflowY: "auto", px: 2, pb: 2 }}>
        <Grid container spacing={1.5} data-testid="home-cards">
          {cards.map((key) => (
            <Grid key={key} size={{ xs: 6, md: CARDS[key]!.width }} data-card={key}>
              {CARDS[key]!.render()}
            </Grid>
          ))}
        </Grid>
      </Box>
      {dialog && <CardSettings key={cardDialogKey(visible)} initial={visible} onClose={() => setDialog(false)} />}
    </Box>
  );
}
