import { Button, ButtonGroup, Typography } from "@mui/material";

import { useModeSwitch } from "../../../components/shared/useModeSwitch";
import { useT } from "../../../services/translate";
import { MODES } from "../logic";
import { Card } from "./Card";

export function ModeCard() {
  const t = useT();
  const { mode, loading, change } = useModeSwitch();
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
