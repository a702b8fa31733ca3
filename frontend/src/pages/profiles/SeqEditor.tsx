import { Box, Button, Chip, Dialog, DialogActions, DialogContent, DialogTitle, IconButton, List, ListItem, ListItemText, Stack, TextField, Tooltip } from "@mui/material";
import { useEffect, useMemo, useState, type ReactNode } from "react";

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

function Line({ item, tone, actions, handle }: { item: SeqItem; tone?: "deleted" | "added"; actions: ReactNode; handle: Record<string, unknown> }) {
  const text = typeof item === "string" ? item : `${itemKey(item)}${item.type ? ` (${String(item.type)})` : ""}`;
  return (
    <ListItem dense divider secondaryAction={actions} sx={{ opacity: tone === "deleted" ? 0.5 : 1 }}>
      <Box {...handle} sx={{ cursor: "grab", width: 14, mr: 1, color: "text.disabled", userSelect: "none" }}>⋮⋮</Box>
      <ListItemText
        primary={text}
        slotProps={{ primary: { sx: { textDecoration: tone === "deleted" ? "line-through" : "none", wordBreak: "break-all", fontSize: 13 } } }}
      />
    </ListItem>
  );
}

// The three-list view over a rules, proxies or groups item, with its raw YAML.
export function SeqEditor(props: SeqEditorProps) {
  const t = useT();
  const [seq, setSeq] = useState<Seq<SeqItem>>({ prepend: [], append: [], delete: [] });
  const [own, setOwn] = useState<SeqItem[]>(props.own);
  const [advanced, setAdvanced] = useState(false);
  const [yaml, setYaml] = useState("");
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
    setYaml(writeSeq(next));
  };
  const add = (items: SeqItem[], where: "prepend" | "append") => {
    const keys = new Set((where === "prepend" ? seq.prepend : seq.append).map(itemKey));
    const fresh = items.filter((i) => !keys.has(itemKey(i)));
    update(where === "prepend" ? { ...seq, prepend: [...fresh, ...seq.prepend] } : { ...seq, append: [...seq.append, ...fresh] });
  };
  const matches = (item: SeqItem) => search === "" || itemKey(item).toLowerCase().includes(search.toLowerCase()) || (typeof item === "string" ? false : JSON.stringify(item).toLowerCase().includes(search.toLowerCase()));

  const save = async () => {
    const text = advanced ? yaml : writeSeq(seq);
    const result = await runFlight(`save-profile-file:${props.uid}`, () => commands.saveProfileFile(props.uid, text));
    if (result.ok && result.value.status === "valid") {
      showSuccess("profiles.modals.seq.saved");
      props.onSaved();
      props.onClose();
    }
  };

  const section = (list: "prepend" | "append") => {
    const items = seq[list];
    const ids = items.map((i, n) => `${list}:${n}:${itemKey(i)}`);
    const other = list === "prepend" ? "append" : "prepend";
    return (
      <SortableList ids={ids} onMove={(a, o) => update({ ...seq, [list]: moved(items, ids, a, o) })}>
        {items.map((item, n) =>
          matches(item) ? (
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
          ) : null,
        )}
      </SortableList>
    );
  };

  const ownIds = own.map((i, n) => `own:${n}:${itemKey(i)}`);
  if (advanced)
    return (
      <EditorDialog
        open
        title={props.title}
        value={yaml}
        language="yaml"
        path={`${props.kind}:${props.uid}.yaml`}
        loading={loading}
        onChange={setYaml}
        onSave={async () => {
          setSeq(readSeq<SeqItem>(yaml));
          await save();
        }}
        onClose={() => {
          setSeq(readSeq<SeqItem>(yaml));
          setAdvanced(false);
        }}
      />
    );
  return (
    <Dialog open onClose={props.onClose} fullWidth maxWidth="lg">
      <DialogTitle sx={{ display: "flex", alignItems: "center", gap: 1 }}>
        <span style={{ flex: 1 }}>{props.title}</span>
        <Button size="small" variant="outlined" onClick={() => setAdvanced(true)}>
          {t("profiles.modals.seq.advanced")}
        </Button>
      </DialogTitle>
      <DialogContent sx={{ display: "flex", gap: 2, height: "calc(100vh - 220px)" }} data-testid={`${props.kind}-editor`}>
        <Box sx={{ width: 320, flexShrink: 0, overflow: "auto", pt: 1 }}>{props.form(state, add)}</Box>
        <Box sx={{ flex: 1, display: "flex", flexDirection: "column", minWidth: 0 }}>
          <TextField size="small" placeholder={t("profiles.modals.seq.search")} value={search} onChange={(e) => setSearch(e.target.value)} sx={{ mt: 1 }} />
          <List sx={{ overflow: "auto", flex: 1 }} data-testid="seq-list">
            {section("prepend")}
            <SortableList ids={ownIds} onMove={(a, o) => setOwn(moved(own, ownIds, a, o))}>
              {own.map((item, n) =>
                matches(item) ? (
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
                ) : null,
              )}
            </SortableList>
            {section("append")}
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
