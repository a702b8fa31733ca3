import { forwardRef, memo, useCallback, useEffect, useImperativeHandle, useMemo, useRef, useState, type ReactNode } from "react";
import { Box } from "@mui/material";

export type VirtualListHandle = { scrollToIndex: (index: number) => void; element: () => HTMLDivElement | null };

type Props = {
  count: number;
  heightOf: (index: number) => number;
  render: (index: number) => ReactNode;
  overscan?: number;
  onScroll?: (top: number) => void;
  testId?: string;
};

// A row stays as drawn while the list only scrolls: its props change only
// when the parent renders again with new data (and a new `render`).
const Row = memo(function Row({ index, top, height, render }: { index: number; top: number; height: number; render: (index: number) => ReactNode }) {
  return (
    <div data-row={index} style={{ position: "absolute", top, left: 0, right: 0, height }}>
      {render(index)}
    </div>
  );
});

// Draws only the rows in view plus a few on each side.
export const VirtualList = forwardRef<VirtualListHandle, Props>(function VirtualList(
  { count, heightOf, render, overscan = 4, onScroll, testId },
  ref,
) {
  const box = useRef<HTMLDivElement>(null);
  const [top, setTop] = useState(0);
  const [height, setHeight] = useState(600);
  const offsets = useMemo(() => {
    const out = new Array<number>(count + 1);
    out[0] = 0;
    for (let i = 0; i < count; i++) out[i + 1] = out[i] + heightOf(i);
    return out;
  }, [count, heightOf]);

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const observer = new ResizeObserver(() => setHeight(el.clientHeight));
    observer.observe(el);
    setHeight(el.clientHeight);
    return () => observer.disconnect();
  }, []);

  useImperativeHandle(ref, () => ({
    scrollToIndex: (index: number) => box.current?.scrollTo({ top: offsets[Math.max(0, Math.min(index, count))] }),
    element: () => box.current,
  }), [offsets, count]);

  const find = useCallback((y: number) => {
    let lo = 0;
    let hi = count;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (offsets[mid + 1] <= y) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }, [offsets, count]);

  const first = Math.max(0, find(top) - overscan);
  const last = Math.min(count, find(top + height) + 1 + overscan);
  const rows: ReactNode[] = [];
  for (let i = first; i < last; i++) {
    rows.push(<Row key={i} index={i} top={offsets[i]} height={heightOf(i)} render={render} />);
  }
  return (
    <Box
      ref={box}
      data-testid={testId}
      onScroll={(e) => {
        const y = (e.target as HTMLDivElement).scrollTop;
        setTop(y);
        onScroll?.(y);
      }}
      sx={{ flex: 1, minHeight: 0, overflowY: "auto", position: "relative" }}
    >
      <div style={{ position: "relative", height: offsets[count] }}>{rows}</div>
    </Box>
  );
});
