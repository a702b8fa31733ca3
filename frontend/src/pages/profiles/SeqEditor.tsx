import { Box, Button, Chip, CircularProgress, Dialog, DialogActions, DialogContent, DialogTitle, IconButton, List, ListItem, ListItemText, Stack, TextField, Tooltip } from "@mui/material";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode, type UIEvent } from "react";

import { commands } from "../../bindings/commands";
import { EditorDialog } from "../../components/editor/EditorDialog";
import { showError, showSuccess } from "../../services/notice";
import { runFlight } from "../../services/single-flight";
import { useT } from "../../services/translate";
import { readSeq, writeSeq, type Seq } from "./seq";
import { SortableItem, SortableList, moved } from "./Sortable";

export type SeqKind = "rules" | "proxies" | "groups";
export type SeqItem = string | Record<string, unknown>;

export const itemKey = (item: SeqItem) => (typeof item === "string" ? item : String(item.name ?? ""));

export type SeqState = { prepend: SeqItem[]; append: SeqItem[]; deleted: string[]; own: SeqItem[] };

export type SeqEditorProps = {
  kind: SeqKind;
  uid: string;
  title: string;
  own: SeqItem[];
  onClose: () => void;
  onSaved: () => void;
  // The form that adds items; it gets the current lists and adds through `add`.
  form: (state: SeqState, add: (items: SeqItem[], where: "prepend" | "append") => void) => ReactNode;
};

const LINE_HEIGHT = 40;
const OVERSCAN = 6;

// One line a row, cut with an ellipsis; the whole text is its title.
function Line({ item, tone, actions, handle }: { item: SeqItem; tone?: "deleted" | "added"; actions: ReactNode; handle: Record<string, unknown> }) {
  const text = typeof item === "string" ? item : `${itemKey(item)}${item.type ? ` (${String(item.type)})` : ""}`;
  return (
    <ListItem dense divider secondaryAction={actions} title={text} sx={{ height: LINE_HEIGHT, opacity: tone === "deleted" ? 0.5 : 1 }}>
      <Box {...handle} sx={{ cursor: "grab", width: 14, mr: 1, color: "text.disabled", userSelect: "none" }}>⋮⋮</Box>
      <ListItemText
        primary={text}
        slotProps={{ primary: { noWrap: true, sx: { textDecoration: tone === "deleted" ? "line-through" : "none", fontSize: 13 } } }}
      />
    </ListItem>
  );
}

type View = { top: number; height: number };

// The scrolled part of the list: its offset and height, followed as it
// scrolls or resizes. The list mounts again after the raw view, hence a
// callback ref.
function useView(): [View, (el: HTMLElement | null) => void, (e: UIEvent<HTMLElement>) => void] {
  const [view, setView] = useState<View>({ top: 0, height: 600 });
  const observer = useRef<ResizeObserver | null>(null);
  const attach = useCallback((el: HTMLElement | null) => {
    observer.current?.disconnect();
    observer.current = null;
    if (!el) return;
    const read = () => setView({ top: el.scrollTop, height: el.clientHeight });
    observer.current = new ResizeObserver(read);
    observer.current.observe(el);
    read();
  }, []);
  const onScroll = useCallback((e: UIEvent<HTMLElement>) => setView({ top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight }), []);
  return [view, attach, onScroll];
}

// The lines of one section that lie in view, `before` lines below the list's top.
function Windowed({ shown, before, view, line }: { shown: number[]; before: number; view: View; line: (n: number) => ReactNode }) {
  const first = Math.max(0, Math.floor(view.top / LINE_HEIGHT) - before - OVERSCAN);
  const last = Math.min(shown.length, Math.ceil((view.top + view.height) / LINE_HEIGHT) - before + OVERSCAN);
  const lines: ReactNode[] = [];
  for (let i = first; i < last; i++) lines.push(line(shown[i]));
  return (
    <div style={{ position: "relative", height: shown.length * LINE_HEIGHT }}>
      <div style={{ position: "absolute", top: first * LINE_HEIGHT, left: 0, right: 0 }}>{lines}</div>
    </div>
  );
}

// The editor's dialog while the profile it edits is still being read: it
// opens at once and the editor takes its place without a second fade.
export function SeqEditorLoading({ title, onClose }: { title: string; onClose: () => void }) {
  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="lg" transitionDuration={{ exit: 0 }}>
      <DialogTitle>{title}</DialogTitle>
      <DialogContent sx={{ display: "flex", alignItems: "center", justifyContent: "center", height: "calc(100vh - 220px)" }} data-testid="editor-loading">
        <CircularProgress />
      </DialogContent>
    </Dialog>
  );
}

// The three-list view over a rules, proxies or groups item, with its raw YAML.
export function SeqEditor(props: SeqEditorProps) {
  const t = useT();
  const [seq, setSeq] = useState<Seq<SeqItem>>({ prepend: [], append: [], delete: [] });
  const [own, setOwn] = useState<SeqItem[]>(props.own);
  const [advanced, setAdvanced] = useState(false);
  // The raw text; null while it is the lists written out, which is done
  // only when the raw view opens (a large paste would wait for it).
  const [yaml, setYaml] = useState<string | null>("");
  const [view, scroller, onScroll] = useView();
  const [search, setSearch] = useState("");
  const [loading, setLoading] = useState(true);

  useEffect(() => setOwn(props.own), [props.own]);
  useEffect(() => {
    commands
      .readProfileFile(props.uid)
      .then((text) => {
        setSeq(readSeq<SeqItem>(text));
        setYaml(text);
      })
      .catch((error) => showError(error))
      .finally(() => setLoading(false));
  }, [props.uid]);

  const deleted = useMemo(() => new Set(seq.delete), [seq.delete]);
  const state: SeqState = { prepend: seq.prepend, append: seq.append, deleted: seq.delete, own };
  const update = (next: Seq<SeqItem>) => {
    setSeq(next);
    setYaml(null);
  };
  const add = (items: SeqItem[], where: "prepend" | "append") => {
    const keys = new Set((where === "prepend" ? seq.prepend : seq.append).map(itemKey));
    const fresh = items.filter((i) => !keys.has(itemKey(i)));
    update(where === "prepend" ? { ...seq, prepend: [...fresh, ...seq.prepend] } : { ...seq, append: [...seq.append, ...fresh] });
  };
  const matches = (item: SeqItem) => search === "" || itemKey(item).toLowerCase().includes(search.toLowerCase()) || (typeof item === "string" ? false : JSON.stringify(item).toLowerCase().includes(search.toLowerCase()));

  const save = async () => {
    const text = advanced ? yaml ?? writeSeq(seq) : writeSeq(seq);
    const result = await runFlight(`save-profile-file:${props.uid}`, () => commands.saveProfileFile(props.uid, text));
    if (result.ok && result.value.status === "valid") {
      showSuccess("profiles.modals.seq.saved");
      props.onSaved();
      props.onClose();
    }
  };

  // Indexes of the lines each section shows under the search.
  const shownOf = (items: SeqItem[]) => items.flatMap((item, n) => (matches(item) ? [n] : []));
  const shown = { prepend: shownOf(seq.prepend), own: shownOf(own), append: shownOf(seq.append) };

  const section = (list: "prepend" | "append", before: number) => {
    const items = seq[list];
    const ids = items.map((i, n) => `${list}:${n}:${itemKey(i)}`);
    const other = list === "prepend" ? "append" : "prepend";
    return (
      <SortableList ids={ids} onMove={(a, o) => update({ ...seq, [list]: moved(items, ids, a, o) })}>
        <Windowed
          shown={shown[list]}
          before={before}
          view={view}
          line={(n) => {
            const item = items[n];
            return (
              <SortableItem key={ids[n]} id={ids[n]}>
                {(handle) => (
                  <Line
                    item={item}
                    tone="added"
                    handle={handle}
                    actions={
                      <Stack direction="row">
                        <Button size="small" onClick={() => update({ ...seq, [list]: items.filter((_, i) => i !== n), [other]: list === "prepend" ? [...seq.append, item] : [item, ...seq.prepend] })}>
                          {t(`profiles.modals.seq.moveTo.${other}`)}
                        </Button>
                        <Tooltip title={t("profiles.modals.seq.remove")}>
                          <IconButton size="small" onClick={() => update({ ...seq, [list]: items.filter((_, i) => i !== n) })}>
                            <span aria-hidden>✕</span>
                          </IconButton>
                        </Tooltip>
                      </Stack>
                    }
                  />
                )}
              </SortableItem>
            );
          }}
        />
      </SortableList>
    );
  };

  const ownIds = own.map((i, n) => `own:${n}:${itemKey(i)}`);
  if (advanced)
    return (
      <EditorDialog
        open
        title={props.title}
        value={yaml ?? ""}
        language="yaml"
        path={`${props.kind}:${props.uid}.yaml`}
        loading={loading}
        onChange={setYaml}
        onSave={async () => {
          setSeq(readSeq<SeqItem>(yaml ?? ""));
          await save();
        }}
        onClose={() => {
          setSeq(readSeq<SeqItem>(yaml ?? ""));
          setAdvanced(false);
        }}
      />
    );
  return (
    <Dialog open onClose={props.onClose} fullWidth maxWidth="lg" transitionDuration={{ enter: 0 }}>
      <DialogTitle sx={{ display: "flex", alignItems: "center", gap: 1 }}>
        <span style={{ flex: 1 }}>{props.title}</span>
        <Button
          size="small"
          variant="outlined"
          onClick={() => {
            setYaml((text) => text ?? writeSeq(seq));
            setAdvanced(true);
          }}
        >
          {t("profiles.modals.seq.advanced")}
        </Button>
      </DialogTitle>
      <DialogContent sx={{ display: "flex", gap: 2, height: "calc(100vh - 220px)" }} data-testid={`${props.kind}-editor`}>
        <Box sx={{ width: 320, flexShrink: 0, overflow: "auto", pt: 1 }}>{props.form(state, add)}</Box>
        <Box sx={{ flex: 1, display: "flex", flexDirection: "column", minWidth: 0 }}>
          <TextField size="small" placeholder={t("profiles.modals.seq.search")} value={search} onChange={(e) => setSearch(e.target.value)} sx={{ mt: 1 }} />
          <List ref={scroller} onScroll={onScroll} sx={{ overflow: "auto", flex: 1 }} data-testid="seq-list">
            {section("prepend", 0)}
            <SortableList ids={ownIds} onMove={(a, o) => setOwn(moved(own, ownIds, a, o))}>
              <Windowed
                shown={shown.own}
                before={shown.prepend.length}
                view={view}
                line={(n) => {
                  const item = own[n];
                  return (
                    <SortableItem key={ownIds[n]} id={ownIds[n]}>
                      {(handle) => {
                        const gone = deleted.has(itemKey(item));
                        return (
                          <Line
                            item={item}
                            tone={gone ? "deleted" : undefined}
                            handle={handle}
                            actions={
                              <Button size="small" onClick={() => update({ ...seq, delete: gone ? seq.delete.filter((d) => d !== itemKey(item)) : [...seq.delete, itemKey(item)] })}>
                                {t(gone ? "profiles.modals.seq.restore" : "profiles.modals.seq.delete")}
                              </Button>
                            }
                          />
                        );
                      }}
                    </SortableItem>
                  );
                }}
              />
            </SortableList>
            {section("append", shown.prepend.length + shown.own.length)}
          </List>
          <Stack direction="row" spacing={1}>
            <Chip size="small" label={`${t("profiles.modals.seq.counts.prepend")} ${seq.prepend.length}`} />
            <Chip size="small" label={`${t("profiles.modals.seq.counts.append")} ${seq.append.length}`} />
            <Chip size="small" label={`${t("profiles.modals.seq.counts.delete")} ${seq.delete.length}`} />
          </Stack>
        </Box>
      </DialogContent>
      <DialogActions>
        <Button onClick={props.onClose}>{t("shared.actions.cancel")}</Button>
        <Button variant="contained" onClick={save} disabled={loading}>
          {t("shared.actions.save")}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
