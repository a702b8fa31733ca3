import { Box, Button, Typography } from "@mui/material";

import { memoryStream, trafficStream, useSharedStream } from "../../../components/layout/TrafficBox";
import { ErrorBoundary } from "../../../components/ErrorBoundary";
import { useKestrin } from "../../../providers/settings";
import { useVisibility } from "../../../providers/visibility";
import { connectionCountSpec, SharedStream } from "../../../services/core-streams";
import { setCached } from "../../../services/cache";
import { parseTraffic } from "../../../services/format";
import { translate, useT } from "../../../services/translate";
import { Card } from "./Card";
import { TrafficHistoryGraph } from "./TrafficHistoryGraph";

const COUNT_KEY = "$sub$getConnectionsCount";
const countStream = new SharedStream<{ count: number }>(connectionCountSpec, (v) => void setCached(COUNT_KEY, v));

function Stat({ label, value, suffix = "", color, testId }: { label: string; value: number; suffix?: string; color?: string; testId: string }) {
  const [num, unit] = parseTraffic(value);
  return (
    <Box data-testid={testId} sx={{ p: 1, borderRadius: 2, bgcolor: "action.hover" }}>
      <Typography sx={{ fontSize: 12, color: "text.secondary" }}>{label}</Typography>
      <Typography sx={{ fontSize: 18, fontWeight: 700, color }}>
        {num} <Box component="span" sx={{ fontSize: 12 }}>{unit}{suffix}</Box>
      </Typography>
    </Box>
  );
}

function TrafficStats() {
  const t = useT();
  const { settings } = useKestrin();
  const visible = useVisibility();
  const traffic = useSharedStream(trafficStream, "$sub$getClashTraffic", visible);
  const memoryOn = visible && settings?.enable_memory_usage !== false;
  const memory = useSharedStream(memoryStream, "$sub$getClashMemory", memoryOn);
  const count = useSharedStream(countStream, COUNT_KEY, visible);
  return (
    <Card testId="card-traffic" title={t("home.components.traffic.title")}>
      {settings?.traffic_graph !== false && <TrafficHistoryGraph />}
      <Box sx={{ display: "grid", gridTemplateColumns: "repeat(3, 1fr)", gap: 1 }}>
        <Stat testId="stat-up" label={t("home.components.traffic.uploadSpeed")} value={traffic.up} suffix="/s" color="secondary.main" />
        <Stat testId="stat-down" label={t("home.components.traffic.downloadSpeed")} value={traffic.down} suffix="/s" color="primary.main" />
        <Box data-testid="stat-connections" sx={{ p: 1, borderRadius: 2, bgcolor: "action.hover" }}>
          <Typography sx={{ fontSize: 12, color: "text.secondary" }}>{t("home.components.traffic.activeConnections")}</Typography>
          <Typography sx={{ fontSize: 18, fontWeight: 700 }}>{count.count}</Typography>
        </Box>
        <Stat testId="stat-up-total" label={t("home.components.traffic.uploaded")} value={traffic.upTotal} />
        <Stat testId="stat-down-total" label={t("home.components.traffic.downloaded")} value={traffic.downTotal} />
        {memoryOn && <Stat testId="stat-memory" label={t("home.components.traffic.memoryUsage")} value={memory.inuse} />}
      </Box>
    </Card>
  );
}

// A failure inside the card stays inside it, with a retry and a reload.
class TrafficFallback extends ErrorBoundary {
  override render() {
    if (!this.state.error) return this.props.children;
    return (
      <Card testId="card-traffic" title={translate("home.components.traffic.title")}>
        <Typography sx={{ fontSize: 13, color: "error.main" }}>{translate("shared.feedback.errors.trafficStats")}</Typography>
        <Box sx={{ display: "flex", gap: 1 }}>
          <Button size="small" variant="outlined" onClick={() => this.setState({ error: null })}>{translate("home.components.traffic.retry")}</Button>
          <Button size="small" onClick={() => window.location.reload()}>{translate("home.components.traffic.refreshPage")}</Button>
        </Box>
      </Card>
    );
  }
}

export function TrafficCard() {
  return (
    <TrafficFallback>
      <TrafficStats />
    </TrafficFallback>
  );
}
