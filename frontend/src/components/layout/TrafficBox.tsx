import { Box, Tooltip } from "@mui/material";
import { useEffect, useRef, useState } from "react";
import useSWR from "swr";

import { useKestrin } from "../../providers/settings";
import { useVisibility } from "../../providers/visibility";
import { memorySpec, SharedStream, trafficSpec, type Memory, type Traffic } from "../../services/core-streams";
import { setCached } from "../../services/cache";
import { parseTraffic } from "../../services/format";
import { holdTrafficWorker } from "../../services/traffic-worker-client";
import { translate, useT } from "../../services/translate";
import { ErrorBoundary } from "../ErrorBoundary";
import { TrafficGraph, type TrafficSample } from "./TrafficGraph";

const TRAFFIC_KEY = "$sub$getClashTraffic";
const MEMORY_KEY = "$sub$getClashMemory";
export const trafficStream = new SharedStream<Traffic>(trafficSpec, (v) => void setCached(TRAFFIC_KEY, v));
export const memoryStream = new SharedStream<Memory>(memorySpec, (v) => void setCached(MEMORY_KEY, v));

export function useSharedStream<T>(stream: SharedStream<T>, key: string, enabled: boolean): T {
  const { data } = useSWR<T>(enabled ? [key] : null, null, { fallbackData: stream.value, revalidateOnMount: false });
  useEffect(() => (enabled ? stream.subscribe(() => undefined) : undefined), [stream, enabled]);
  return data ?? stream.value;
}

function Figure({ value, tip, color, suffix }: { value: number; tip: string; color: string; suffix: string }) {
  const [num, unit] = parseTraffic(value);
  return (
    <Tooltip title={tip} placement="right">
      <Box sx={{ display: "flex", alignItems: "baseline", gap: 0.5, color, opacity: value === 0 ? 0.6 : 1 }}>
        <Box component="span" sx={{ fontWeight: 600, fontSize: 15 }}>{num}</Box>
        <Box component="span" sx={{ fontSize: 11 }}>{unit}{suffix}</Box>
      </Box>
    </Tooltip>
  );
}

function TrafficFigures() {
  const t = useT();
  const { settings } = useKestrin();
  const visible = useVisibility();
  const traffic = useSharedStream(trafficStream, TRAFFIC_KEY, visible);
  const memoryOn = visible && settings?.enable_memory_usage !== false;
  const memory = useSharedStream(memoryStream, MEMORY_KEY, memoryOn);
  useEffect(() => (visible ? holdTrafficWorker() : undefined), [visible]);
  const latest = useRef<TrafficSample>({ up: 0, down: 0 });
  const [sample, setSample] = useState<TrafficSample>({ up: 0, down: 0 });
  useEffect(() => {
    latest.current = { up: traffic.up, down: traffic.down };
  }, [traffic]);
  useEffect(() => {
    const timer = setInterval(() => setSample(latest.current), 1000);
    return () => clearInterval(timer);
  }, []);
  return (
    <Box sx={{ px: 1.5, pb: 1.5 }}>
      {settings?.traffic_graph !== false && <TrafficGraph sample={sample} />}
      <Figure value={traffic.up} tip={t("home.components.traffic.uploadSpeed")} color="secondary.main" suffix="/s" />
      <Figure value={traffic.down} tip={t("home.components.traffic.downloadSpeed")} color="primary.main" suffix="/s" />
      {memoryOn && <Figure value={memory.inuse} tip={t("home.components.traffic.memoryUsage")} color="text.secondary" suffix="" />}
    </Box>
  );
}

class TrafficFallback extends ErrorBoundary {
  override componentDidCatch(error: unknown): void {
    console.error("[LayoutTraffic]", error);
  }
  override render() {
    if (!this.state.error) return this.props.children;
    return (
      <Box sx={{ m: 1.5, p: 1, color: "error.main", border: 1, borderColor: "error.main", borderRadius: 1, fontSize: 12 }}>
        {translate("shared.feedback.errors.trafficUnavailable")}
      </Box>
    );
  }
}

export function TrafficBox() {
  return (
    <TrafficFallback>
      <TrafficFigures />
    </TrafficFallback>
  );
}
