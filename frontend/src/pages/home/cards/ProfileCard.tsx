import { Box, LinearProgress, Link, Typography } from "@mui/material";
import dayjs from "dayjs";
import { useNavigate } from "react-router";

import { useCoreData } from "../../../providers/core-data";
import { currentProfile, useProfiles } from "../../../providers/queries";
import { updateProfile } from "../../../services/cmds";
import { parseTraffic } from "../../../services/format";
import { runFlight } from "../../../services/single-flight";
import { joinWords, useT } from "../../../services/translate";
import { profileSource, usedPercent } from "../logic";
import { Card, Line } from "./Card";

const size = (n: number) => parseTraffic(n).join(" ");
// An update error is a passing remark on the home page, not a failure to act on.
const UPDATE_ERROR_MS = 3000;

export function ProfileCard() {
  const t = useT();
  const navigate = useNavigate();
  const profiles = useProfiles();
  const { refreshAll } = useCoreData();
  const profile = currentProfile(profiles.data);
  if (!profile) {
    return (
      <Card testId="card-profile" title={t("home.components.profile.title")}>
        <Box
          data-testid="profile-import"
          onClick={() => navigate("/profile")}
          sx={{ flex: 1, border: 1, borderStyle: "dashed", borderColor: "divider", borderRadius: 2, display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center", cursor: "pointer", p: 2 }}
        >
          <Typography sx={{ fontWeight: 700 }}>{joinWords(t("home.components.profile.import"), t("home.components.profile.title"))}</Typography>
          <Typography variant="body2" color="text.secondary">{t("home.components.profile.clickToImport")}</Typography>
        </Box>
      </Card>
    );
  }
  const extra = profile.extra;
  const used = extra ? extra.upload + extra.download : 0;
  const update = () =>
    void runFlight(`update-profile:${profile.uid}`, () => updateProfile(profile.uid ?? "", profile.option ?? null), {
      errorDuration: UPDATE_ERROR_MS,
    })
      .then(() => Promise.all([profiles.mutate(), refreshAll()]))
      .catch(() => undefined);
  const title = profile.home ? (
    <Link href={profile.home} target="_blank" rel="noreferrer" underline="hover" color="inherit">{profile.name}</Link>
  ) : (
    profile.name
  );
  return (
    <Card testId="card-profile" title={title}>
      <Line label={t("home.components.profile.from")}>{profileSource(profile.url)}</Line>
      <Line label={t("home.components.profile.updateTime")} onClick={update} testId="profile-updated">
        {profile.updated ? dayjs(profile.updated * 1000).format("YYYY-MM-DD HH:mm") : "-"}
      </Line>
      {extra && (
        <Line label={t("home.components.profile.usedTotal")} testId="profile-usage">
          {size(used)} / {size(extra.total)}
        </Line>
      )}
      {extra && extra.expire > 0 && (
        <Line label={t("home.components.profile.expireTime")} testId="profile-expire">{dayjs(extra.expire * 1000).format("YYYY-MM-DD")}</Line>
      )}
      {extra && (
        <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
          <LinearProgress variant="determinate" value={usedPercent(used, extra.total)} sx={{ flex: 1, height: 6, borderRadius: 3 }} />
          <Typography data-testid="profile-percent" sx={{ fontSize: 12 }}>{usedPercent(used, extra.total)} %</Typography>
        </Box>
      )}
    </Card>
  );
}
