import { Button, ButtonGroup, Typography } from "@mui/material";
import { useState } from "react";

import { useCoreData } from "../../../providers/core-data";
import { useClashMode, useRuntimeConfig } from "../../../providers/queries";
import { patchClashMode } from "../../../services/cmds";
import { runFlight } from "../../../services/single-flight";
import { useT } from "../../../services/translate";
import { currentMode, MODES, type Mode } from "../logic";
import { Card } from "./Card";

export function ModeCard() {
  const t = useT();
  const { clashConfig, refreshClashConfig, refreshProxyView } = useCoreData();
  const saved = useClashMode();
  const runtime = useRuntimeConfig();
  const [pending, setPending] = useState<Mode | undefined>();
  const mode = pending ?? currentMode((clashConfig.value as { mode?: unknown } | undefined)?.mode, saved.data, runtime.data?.mode);
  const loading = clashConfig.pending || saved.isLoading || runtime.isLoading;

  const change = async (next: Mode) => {
    setPending(next);
    try {
      await runFlight("patch-clash-mode", () => patchClashMode(next));
    } catch {
      // the runner showed the failure; the core's mode shows after the refresh
    } finally {
      await Promise.all([refreshClashConfig(), saved.mutate(), runtime.mutate()]);
      setPending(undefined);
      void refreshProxyView();
    }
  };

  return (
    <Card testId="card-mode" title={t("home.components.mode.title")}>
      <ButtonGroup fullWidth size="small" data-testid="home-modes">
        {MODES.map((m) => (
          <Button key={m} data-mode={m} variant={m === mode ? "contained" : "outlined"} onClick={() => void change(m)}>
            {t(`proxies.page.modes.${m}`)}
          </Button>
        ))}
      </ButtonGroup>
      <Typography data-testid="mode-description" variant="body2" color="text.secondary">
        {mode ? t(`home.components.mode.descriptions.${mode}`) : loading ? "" : t("home.components.mode.communicationError")}
      </Typography>
    </Card>
  );
}
