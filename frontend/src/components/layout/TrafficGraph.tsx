import { Box, useTheme } from "@mui/material";
import { useEffect, useRef, useState } from "react";

export type TrafficSample = { up: number; down: number };

const START = 32;
const KEEP = 33;
const WIDTH = 310;
const HEIGHT = 60;
const BOUNDS = [10, 100, 1024, 10 * 1024, 100 * 1024, 1024 * 1024, 10 * 1024 * 1024];

// Height above the bottom line on a logarithmic axis of seven bands.
export function graphY(value: number, height: number): number {
  const band = height / 7;
  if (value <= 0) return height;
  if (value >= BOUNDS[6]) return 0;
  let lower = 0;
  for (let i = 0; i < BOUNDS.length; i++) {
    if (value <= BOUNDS[i]) {
      const within = (value - lower) / (BOUNDS[i] - lower);
      return height - band * (i + within);
    }
    lower = BOUNDS[i];
  }
  return 0;
}

export function TrafficGraph({ sample }: { sample: TrafficSample }) {
  const theme = useTheme();
  const canvas = useRef<HTMLCanvasElement>(null);
  const samples = useRef<TrafficSample[]>(Array.from({ length: START }, () => ({ up: 0, down: 0 })));
  const [smooth, setSmooth] = useState(true);
  const offset = useRef(0);

  useEffect(() => {
    const list = samples.current;
    const active = sample.up > 0 || sample.down > 0 || list.some((s) => s.up > 0 || s.down > 0);
    if (!active) return;
    if (list.length > START) list.shift();
    list.push(sample);
    const ctx = canvas.current?.getContext("2d");
    if (!ctx) return;
    let frame = 0;
    const startAt = performance.now();
    const step = WIDTH / (KEEP - 2);
    const draw = (now: number) => {
      offset.current = Math.min(1, (now - startAt) / 150) * step;
      ctx.clearRect(0, 0, WIDTH, HEIGHT);
      ctx.lineWidth = 2;
      ctx.strokeStyle = theme.palette.divider;
      for (const band of [1, 4]) {
        ctx.beginPath();
        ctx.moveTo(0, (HEIGHT / 7) * band);
        ctx.lineTo(WIDTH, (HEIGHT / 7) * band);
        ctx.stroke();
      }
      for (const [pick, color] of [
        [(s: TrafficSample) => s.up, theme.palette.secondary.main],
        [(s: TrafficSample) => s.down, theme.palette.primary.main],
      ] as const) {
        ctx.beginPath();
        ctx.lineWidth = 4;
        ctx.globalAlpha = 0.6;
        ctx.strokeStyle = color;
        list.forEach((s, i) => {
          const x = i * step - offset.current;
          const y = graphY(pick(s), HEIGHT);
          if (i === 0) ctx.moveTo(x, y);
          else if (smooth) {
            const px = (i - 1) * step - offset.current;
            const py = graphY(pick(list[i - 1]), HEIGHT);
            ctx.bezierCurveTo((px + x) / 2, py, (px + x) / 2, y, x, y);
          } else ctx.lineTo(x, y);
        });
        ctx.stroke();
        ctx.globalAlpha = 1;
      }
      if (now - startAt < 150) frame = requestAnimationFrame(draw);
    };
    frame = requestAnimationFrame(draw);
    return () => cancelAnimationFrame(frame);
  }, [sample, smooth, theme]);

  return (
    <Box sx={{ height: HEIGHT, mb: 1, overflow: "hidden" }} onClick={() => setSmooth((v) => !v)}>
      <canvas ref={canvas} width={WIDTH} height={HEIGHT} style={{ width: `${(31 / 30) * 100}%`, height: HEIGHT }} />
    </Box>
  );
}
