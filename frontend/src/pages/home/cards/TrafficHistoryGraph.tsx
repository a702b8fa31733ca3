import { Box, Button, ButtonGroup, Typography, useTheme } from "@mui/material";
import dayjs from "dayjs";
import { useEffect, useRef, useState, type PointerEvent } from "react";

import { useKestrin } from "../../../providers/settings";
import { useVisibility } from "../../../providers/visibility";
import { parseTraffic } from "../../../services/format";
import type { TrafficPoint } from "../../../services/traffic-history";
import { holdTrafficWorker, setTrafficRange } from "../../../services/traffic-worker-client";
import { useT } from "../../../services/translate";
import {
  DEFAULT_RANGE,
  FRAME_MS,
  GRAPH_RANGES,
  pointAt,
  sizeLabel,
  timeLabel,
  timeTicks,
  verticalRange,
  visiblePoints,
  type GraphRange,
} from "../traffic-graph";

const HEIGHT = 130;
const LEFT = 58;
const BOTTOM = 18;
const TOP = 6;

// Whether the window has the focus, followed while mounted.
function useWindowFocus(): boolean {
  const [focused, setFocused] = useState(() => document.hasFocus());
  useEffect(() => {
    const on = () => setFocused(true);
    const off = () => setFocused(false);
    window.addEventListener("focus", on);
    window.addEventListener("blur", off);
    return () => {
      window.removeEventListener("focus", on);
      window.removeEventListener("blur", off);
    };
  }, []);
  return focused;
}

type Colours = { up: string; down: string; text: string; grid: string };

function draw(canvas: HTMLCanvasElement, points: readonly TrafficPoint[], range: GraphRange, smooth: boolean, colours: Colours) {
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth;
  if (canvas.width !== Math.round(width * ratio)) canvas.width = Math.round(width * ratio);
  if (canvas.height !== Math.round(HEIGHT * ratio)) canvas.height = Math.round(HEIGHT * ratio);
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.clearRect(0, 0, width, HEIGHT);
  const plotWidth = Math.max(1, width - LEFT);
  const plotHeight = HEIGHT - BOTTOM - TOP;
  const { bottom, top } = verticalRange(points);
  const y = (value: number) => TOP + plotHeight - ((value - bottom) / (top - bottom || 1)) * plotHeight;
  const first = points[0]?.timestamp ?? 0;
  const span = Math.max(1, (points.at(-1)?.timestamp ?? 0) - first);
  const x = (timestamp: number) => LEFT + ((timestamp - first) / span) * plotWidth;

  ctx.font = "10px sans-serif";
  ctx.fillStyle = colours.text;
  ctx.strokeStyle = colours.grid;
  ctx.lineWidth = 1;
  ctx.textBaseline = "middle";
  for (let i = 0; i <= 3; i++) {
    const value = bottom + ((top - bottom) * i) / 3;
    const at = y(value);
    ctx.beginPath();
    ctx.moveTo(LEFT, at);
    ctx.lineTo(width, at);
    ctx.stroke();
    ctx.fillText(sizeLabel(value), 2, at);
  }
  ctx.textBaseline = "alphabetic";
  const ticks = timeTicks(points, range);
  ticks.forEach((tick, i) => {
    ctx.textAlign = i === 0 ? "left" : i === ticks.length - 1 ? "right" : "center";
    ctx.fillText(timeLabel(tick, range), x(tick), HEIGHT - 4);
  });
  ctx.textAlign = "left";

  const line = (pick: (p: TrafficPoint) => number, colour: string) => {
    if (points.length === 0) return;
    ctx.beginPath();
    ctx.strokeStyle = colour;
    ctx.lineWidth = 2;
    ctx.moveTo(x(points[0].timestamp), y(pick(points[0])));
    for (let i = 1; i < points.length; i++) {
      const [px, py] = [x(points[i - 1].timestamp), y(pick(points[i - 1]))];
      const [cx, cy] = [x(points[i].timestamp), y(pick(points[i]))];
      if (smooth) ctx.quadraticCurveTo(px, py, (px + cx) / 2, (py + cy) / 2);
      else ctx.lineTo(cx, cy);
    }
    ctx.lineTo(x(points[points.length - 1].timestamp), y(pick(points[points.length - 1])));
    ctx.stroke();
  };
  line((p) => p.up, colours.up);
  line((p) => p.down, colours.down);
}

const speed = (value: number) => `${parseTraffic(value).join(" ")}/s`;

// The traffic history of the chosen range, drawn at most 15 times a second
// and not at all while paused; a click switches smooth and straight lines.
export function TrafficHistoryGraph() {
  const t = useT();
  const theme = useTheme();
  const { settings } = useKestrin();
  const visible = useVisibility();
  const focused = useWindowFocus();
  const [range, setRange] = useState<GraphRange>(DEFAULT_RANGE);
  const [smooth, setSmooth] = useState(true);
  const [tip, setTip] = useState<{ left: number; point: TrafficPoint | undefined } | null>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const points = useRef<TrafficPoint[]>([]);
  const dirty = useRef(true);
  const paused = settings?.pause_render_traffic_stats_on_blur !== false && (!visible || !focused);

  useEffect(() => {
    if (!visible) return;
    const release = holdTrafficWorker((snapshot) => {
      points.current = visiblePoints(snapshot.points);
      dirty.current = true;
    });
    setTrafficRange(range);
    return release;
  }, [visible, range]);

  const colours: Colours = { up: theme.palette.secondary.main, down: theme.palette.primary.main, text: theme.palette.text.secondary, grid: theme.palette.divider };
  const state = useRef({ range, smooth, colours });
  state.current = { range, smooth, colours };
  useEffect(() => {
    dirty.current = true;
  }, [range, smooth, theme]);

  useEffect(() => {
    if (paused) return;
    let frame = 0;
    let last = 0;
    const tick = (now: number) => {
      frame = requestAnimationFrame(tick);
      if (!dirty.current || now - last < FRAME_MS || !canvas.current) return;
      last = now;
      dirty.current = false;
      draw(canvas.current, points.current, state.current.range, state.current.smooth, state.current.colours);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [paused]);

  const move = (event: PointerEvent<HTMLCanvasElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    const fraction = (event.clientX - box.left - LEFT) / Math.max(1, box.width - LEFT);
    if (fraction < 0) return setTip(null);
    setTip({ left: event.clientX - box.left, point: pointAt(points.current, fraction) });
  };

  return (
    <Box data-testid="traffic-graph" sx={{ position: "relative" }}>
      <Box sx={{ display: "flex", alignItems: "center", gap: 1.5, mb: 0.5 }}>
        <Typography sx={{ fontSize: 12, color: "secondary.main" }}>● {t("home.components.traffic.legends.upload")}</Typography>
        <Typography sx={{ fontSize: 12, color: "primary.main" }}>● {t("home.components.traffic.legends.download")}</Typography>
        <ButtonGroup size="small" sx={{ ml: "auto" }}>
          {GRAPH_RANGES.map((minutes) => (
            <Button key={minutes} data-range={minutes} variant={minutes === range ? "contained" : "outlined"} onClick={() => setRange(minutes)} sx={{ fontSize: 11, py: 0, minWidth: 0, textTransform: "none" }}>
              {t("home.components.traffic.range", { time: minutes })}
            </Button>
          ))}
        </ButtonGroup>
      </Box>
      <Box
        component="canvas"
        ref={canvas}
        data-smooth={smooth ? "true" : "false"}
        onClick={() => setSmooth(!smooth)}
        onPointerMove={move}
        onPointerLeave={() => setTip(null)}
        sx={{ width: "100%", height: HEIGHT, display: "block", cursor: "pointer" }}
      />
      {tip && (
        <Box
          data-testid="traffic-tip"
          sx={{ position: "absolute", top: 28, left: tip.left > 220 ? tip.left - 150 : tip.left + 8, px: 1, py: 0.5, borderRadius: 1, bgcolor: "background.paper", boxShadow: 1, fontSize: 11, pointerEvents: "none", whiteSpace: "nowrap" }}
        >
          <Box sx={{ color: "secondary.main" }}>{t("home.components.traffic.legends.upload")}: {speed(tip.point?.up ?? 0)}</Box>
          <Box sx={{ color: "primary.main" }}>{t("home.components.traffic.legends.download")}: {speed(tip.point?.down ?? 0)}</Box>
          <Box sx={{ color: "text.secondary" }}>{tip.point ? dayjs(tip.point.timestamp).format("HH:mm:ss") : t("home.components.traffic.unknownTime")}</Box>
        </Box>
      )}
    </Box>
  );
}
