// The text area of pasted share links. A pasted list of some thousand links
// takes the browser longer to lay out than many frames allow, so a text above
// WHOLE characters is held in the text area as a window around what is in
// view, moved as the view scrolls. Typing, pasting, copying and a selection
// of the whole window (select-all) act on the whole text.
import { forwardRef, useEffect, useImperativeHandle, useLayoutEffect, useRef, useState, type TextareaHTMLAttributes } from "react";

const WHOLE = 40_000;
const SPAN = 16_000;
const STEP = SPAN / 2;
// How far a window edge looks back for a line break to start or end on.
const LINE_REACH = 4_000;

// A window edge near `at`: just after a line break when one lies within
// reach before it, else `at` itself.
function edge(text: string, at: number): number {
  if (at <= 0) return 0;
  if (at >= text.length) return text.length;
  const lineStart = text.lastIndexOf("\n", at - 1) + 1;
  return lineStart > 0 && at - lineStart <= LINE_REACH ? lineStart : at;
}

type View = { text: string; start: number; end: number };

const windowed = (v: View) => v.start > 0 || v.end < v.text.length;

// The window from `start` on (or the whole text).
function viewFrom(text: string, start: number): View {
  if (text.length <= WHOLE) return { text, start: 0, end: text.length };
  const from = edge(text, Math.min(start, text.length));
  return { text, start: from, end: Math.max(edge(text, Math.min(text.length, from + SPAN)), Math.min(text.length, from + 1)) };
}

// The window that ends a little after `caret` (or the whole text).
function viewAround(text: string, caret: number): View {
  if (text.length <= WHOLE) return { text, start: 0, end: text.length };
  const end = Math.max(caret, edge(text, Math.min(text.length, caret + STEP / 4)));
  return { text, start: Math.min(edge(text, Math.max(0, end - SPAN)), caret), end };
}

// `value` is the whole text; changes come back through `onText`, not through
// the input's change handler, which would read the window as the value.
type Props = Omit<TextareaHTMLAttributes<HTMLTextAreaElement>, "value" | "onChange"> & {
  value?: string;
  onChange?: unknown;
  onText: (text: string) => void;
};

export const LinksArea = forwardRef<HTMLTextAreaElement, Props>(function LinksArea({ value = "", onChange: _mui, onText, ...rest }, ref) {
  const area = useRef<HTMLTextAreaElement>(null);
  useImperativeHandle(ref, () => area.current as HTMLTextAreaElement);
  const [view, setView] = useState<View>(() => viewFrom(value, 0));
  // The window the text area holds now: the handlers read it here, as a
  // move made in one event is in the element before it is drawn.
  const live = useRef(view);
  // Where the caret goes once a window made here is drawn.
  const caret = useRef<number | null>(null);

  // A text set from outside gets a window of its own.
  let shown = view;
  if (view.text !== value) {
    shown = viewFrom(value, 0);
    setView(shown);
  }
  live.current = shown;
  const { text, start, end } = shown;

  const change = (next: View, at: number | null) => {
    live.current = next;
    caret.current = at;
    setView(next);
    onText(next.text);
  };
  // The selection in the whole text's offsets; a selection of the whole
  // window stands for the whole text.
  const selection = (el: HTMLTextAreaElement): [number, number] => {
    const v = live.current;
    return windowed(v) && el.selectionStart === 0 && el.selectionEnd === el.value.length && el.value.length > 0
      ? [0, v.text.length]
      : [v.start + el.selectionStart, v.start + el.selectionEnd];
  };
  const insert = (el: HTMLTextAreaElement, inserted: string) => {
    const [from, to] = selection(el);
    const next = live.current.text.slice(0, from) + inserted + live.current.text.slice(to);
    change(viewAround(next, from + inserted.length), from + inserted.length);
  };

  useLayoutEffect(() => {
    const el = area.current;
    if (!el || caret.current === null) return;
    const at = Math.min(Math.max(caret.current - start, 0), end - start);
    caret.current = null;
    // The caret's line into view: its depth is the height of the text before it.
    let y = el.scrollHeight;
    if (at < el.value.length) {
      const all = el.value;
      el.value = all.slice(0, at);
      y = el.scrollHeight;
      el.value = all;
    }
    el.setSelectionRange(at, at);
    if (y > el.scrollTop + el.clientHeight || y < el.scrollTop) el.scrollTop = y - el.clientHeight;
  });

  // Edits that replace a selection of the whole window replace the whole text.
  const put = useRef(insert);
  put.current = insert;
  useEffect(() => {
    const el = area.current;
    if (!el) return;
    const onBeforeInput = (e: InputEvent) => {
      if (!windowed(live.current) || el.selectionStart !== 0 || el.selectionEnd !== el.value.length || el.value.length === 0) return;
      let inserted: string | null = null;
      if (e.inputType === "insertText" || e.inputType === "insertReplacementText") inserted = e.data ?? e.dataTransfer?.getData("text/plain") ?? "";
      else if (e.inputType === "insertLineBreak" || e.inputType === "insertParagraph") inserted = "\n";
      else if (e.inputType === "insertFromDrop") inserted = e.dataTransfer?.getData("text/plain") ?? "";
      else if (e.inputType.startsWith("delete")) inserted = "";
      if (inserted === null) return;
      e.preventDefault();
      put.current(el, inserted);
    };
    el.addEventListener("beforeinput", onBeforeInput);
    return () => el.removeEventListener("beforeinput", onBeforeInput);
  }, []);

  // Near an edge of the window the window moves on by a step, the text in
  // view kept in place by the height the move added or took away above it.
  const onScroll = () => {
    const el = area.current;
    const { text, start, end } = live.current;
    if (!el || !windowed(live.current)) return;
    const near = el.clientHeight;
    let from = start;
    if (end < text.length && el.scrollTop + el.clientHeight >= el.scrollHeight - near) from = Math.min(Math.max(edge(text, start + STEP), start + 1), end);
    else if (start > 0 && el.scrollTop <= near) from = Math.min(edge(text, Math.max(0, start - STEP)), start - 1);
    else return;
    const to = Math.max(edge(text, Math.min(text.length, from + SPAN)), Math.min(text.length, from + 1));
    const focused = document.activeElement === el;
    const [selFrom, selTo] = [start + el.selectionStart, start + el.selectionEnd];
    const height = el.scrollHeight;
    const top = el.scrollTop;
    el.value = text.slice(from, end);
    const moved = el.scrollHeight - height;
    el.value = text.slice(from, to);
    el.scrollTop = top + moved;
    if (focused) el.setSelectionRange(Math.min(Math.max(selFrom - from, 0), to - from), Math.min(Math.max(selTo - from, 0), to - from));
    live.current = { text, start: from, end: to };
    setView(live.current);
  };

  return (
    <textarea
      {...rest}
      ref={area}
      value={text.slice(start, end)}
      onScroll={onScroll}
      onChange={(e) => {
        const v = live.current;
        const part = e.target.value;
        change({ text: v.text.slice(0, v.start) + part + v.text.slice(v.end), start: v.start, end: v.start + part.length }, null);
      }}
      onPaste={(e) => {
        const pasted = e.clipboardData.getData("text/plain");
        const el = e.currentTarget;
        const [from, to] = selection(el);
        // A short text pasted into a short one is the browser's own paste.
        if (!windowed(live.current) && live.current.text.length - (to - from) + pasted.length <= WHOLE) return;
        e.preventDefault();
        insert(el, pasted);
      }}
      onCopy={(e) => {
        const [from, to] = selection(e.currentTarget);
        if (!windowed(live.current) || to - from !== live.current.text.length) return;
        e.preventDefault();
        e.clipboardData.setData("text/plain", live.current.text);
      }}
      onCut={(e) => {
        const [from, to] = selection(e.currentTarget);
        if (!windowed(live.current) || to - from !== live.current.text.length) return;
        e.preventDefault();
        e.clipboardData.setData("text/plain", live.current.text);
        change(viewFrom("", 0), 0);
      }}
    />
  );
});
