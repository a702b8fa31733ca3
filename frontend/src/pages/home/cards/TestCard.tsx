import { DndContext, PointerSensor, closestCenter, useSensor, useSensors, type DragEndEvent } from "@dnd-kit/core";
import { SortableContext, arrayMove, rectSortingStrategy, useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { Box, Button, CircularProgress, Dialog, DialogActions, DialogContent, DialogTitle, Menu, MenuItem, TextField, Typography } from "@mui/material";
import { useEffect, useState, type ChangeEvent } from "react";

import type { IKestrinTestItem } from "../../../bindings/commands";
import { useKestrin } from "../../../providers/settings";
import { commands } from "../../../services/cmds";
import { delayColor, delayText } from "../../../services/delay";
import { useIconSource } from "../../../services/icon-cache";
import { showError } from "../../../services/notice";
import { emit, listen } from "../../../services/transport";
import { useT } from "../../../services/translate";
import { defaultTestList, testItemProblem, withTestItem, type TestDraft } from "../logic";
import { Card } from "./Card";

const idOf = (item: IKestrinTestItem, index: number) => item.uid ?? `#${index}`;

const whenIdle = (work: () => void) =>
  typeof window.requestIdleCallback === "function" ? window.requestIdleCallback(work) : setTimeout(work, 0);

function TestItem({ id, item, round, onEdit, onDelete }: { id: string; item: IKestrinTestItem; round: number; onEdit: () => void; onDelete: () => void }) {
  const t = useT();
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({ id });
  const [delay, setDelay] = useState<number | undefined>();
  const [testing, setTesting] = useState(false);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const run = async () => {
    if (!item.url) return;
    setTesting(true);
    try {
      setDelay(await commands.testDelay(item.url));
    } catch {
      setDelay(1000000);
    } finally {
      setTesting(false);
    }
  };
  useEffect(() => {
    if (round > 0) void run();
  }, [round]); // eslint-disable-line react-hooks/exhaustive-deps
  const icon = useIconSource(item.icon, item.uid);
  const colour = delay === undefined ? "text" : delayColor(delay);
  return (
    <Box
      ref={setNodeRef}
      data-testid="test-item"
      data-uid={item.uid ?? ""}
      {...attributes}
      {...listeners}
      onContextMenu={(e) => {
        e.preventDefault();
        setMenu({ x: e.clientX, y: e.clientY });
      }}
      style={{ transform: CSS.Transform.toString(transform), transition, opacity: isDragging ? 0.6 : 1 }}
      sx={{ p: 1, borderRadius: 2, bgcolor: "action.hover", display: "flex", flexDirection: "column", alignItems: "center", gap: 0.5, cursor: "grab", minWidth: 0 }}
    >
      {icon ? <Box component="img" src={icon} alt="" draggable={false} sx={{ width: 28, height: 28 }} /> : <Box sx={{ width: 28, height: 28 }} />}
      <Typography data-testid="test-name" noWrap sx={{ fontSize: 13, maxWidth: "100%" }}>{item.name}</Typography>
      {testing ? (
        <CircularProgress size={14} />
      ) : (
        <Button
          size="small"
          data-testid="test-delay"
          onPointerDown={(e) => e.stopPropagation()}
          onClick={() => void run()}
          sx={{ minWidth: 0, py: 0, fontSize: 12, color: colour === "text" ? undefined : `${colour}.main` }}
        >
          {delay === undefined ? t("home.components.test.test") : delayText(delay)}
        </Button>
      )}
      <Menu open={menu !== null} onClose={() => setMenu(null)} anchorReference="anchorPosition" anchorPosition={menu ? { top: menu.y, left: menu.x } : undefined}>
        <MenuItem onClick={() => { setMenu(null); onEdit(); }}>{t("home.components.test.edit")}</MenuItem>
        <MenuItem onClick={() => { setMenu(null); onDelete(); }}>{t("home.components.test.delete")}</MenuItem>
      </Menu>
    </Box>
  );
}

function TestEditor({ initial, editing, onSave, onClose }: { initial: TestDraft; editing: boolean; onSave: (draft: TestDraft) => Promise<void>; onClose: () => void }) {
  const t = useT();
  const [draft, setDraft] = useState(initial);
  const [saving, setSaving] = useState(false);
  const save = async () => {
    const problem = testItemProblem(draft, editing);
    if (problem) {
      showError(problem);
      return;
    }
    setSaving(true);
    try {
      await onSave(draft);
      onClose();
    } catch (error) {
      showError("home.components.test.errors.saveFailed", error);
    } finally {
      setSaving(false);
    }
  };
  const field = (key: "name" | "icon" | "url") => ({
    value: draft[key],
    onChange: (e: ChangeEvent<HTMLInputElement>) => setDraft({ ...draft, [key]: e.target.value }),
  });
  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="xs">
      <DialogTitle>{t(editing ? "home.components.test.editTitle" : "home.components.test.createTitle")}</DialogTitle>
      <DialogContent sx={{ display: "flex", flexDirection: "column", gap: 1.5, pt: "8px !important" }}>
        <TextField size="small" label={t("home.components.test.name")} slotProps={{ htmlInput: { "data-testid": "test-edit-name" } }} {...field("name")} />
        <TextField size="small" multiline maxRows={5} label={t("home.components.test.icon")} slotProps={{ htmlInput: { "data-testid": "test-edit-icon" } }} {...field("icon")} />
        <TextField size="small" multiline maxRows={3} label={t("home.components.test.url")} slotProps={{ htmlInput: { "data-testid": "test-edit-url" } }} {...field("url")} />
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>{t("shared.actions.cancel")}</Button>
        <Button variant="contained" data-testid="test-edit-save" disabled={saving} onClick={() => void save()}>{t("shared.actions.save")}</Button>
      </DialogActions>
    </Dialog>
  );
}

let defaultsWritten = false;

export function TestCard() {
  const t = useT();
  const { settings, mutateKestrin, patchKestrin } = useKestrin();
  const [round, setRound] = useState(0);
  const [editor, setEditor] = useState<{ draft: TestDraft; editing: boolean } | null>(null);
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 6 } }));
  const list = settings?.test_list ?? [];
  const ids = list.map(idOf);

  // A settings record without a test list gets the four defaults, once per document
  // so a refused write is not retried on every re-read.
  useEffect(() => {
    if (!settings || settings.test_list || defaultsWritten) return;
    defaultsWritten = true;
    void write(defaultTestList()).catch(() => undefined);
  }, [settings?.test_list, !!settings]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    const off = listen("kestrin://test-all", () => setRound((r) => r + 1));
    return () => void off.then((f) => f()).catch(() => undefined);
  }, []);

  // The cached list changes at once; the write's refresh brings back the stored one on failure.
  function write(next: IKestrinTestItem[]): Promise<void> {
    void mutateKestrin((cur) => ({ ...(cur as NonNullable<typeof cur>), test_list: next }));
    return patchKestrin({ test_list: next });
  }

  const remove = (uid: string | null) => void write(list.filter((i) => i.uid !== uid)).catch((error) => showError("home.components.test.errors.saveFailed", error));

  const reorder = (e: DragEndEvent) => {
    if (!e.over || e.active.id === e.over.id) return;
    const next = arrayMove(list, ids.indexOf(String(e.active.id)), ids.indexOf(String(e.over.id)));
    void mutateKestrin((cur) => ({ ...(cur as NonNullable<typeof cur>), test_list: next }));
    whenIdle(() => void patchKestrin({ test_list: next }).catch((error) => showError("home.components.test.errors.saveFailed", error)));
  };

  return (
    <Card
      testId="card-test"
      title={t("home.components.test.title")}
      action={
        <Box sx={{ display: "flex", gap: 0.5 }}>
          <Button size="small" data-testid="test-new" onClick={() => setEditor({ draft: { uid: null, name: "", icon: "", url: "" }, editing: false })}>
            {t("home.components.test.new")}
          </Button>
          <Button size="small" data-testid="test-all" onClick={() => void emit("kestrin://test-all").catch(() => setRound((r) => r + 1))}>
            {t("home.components.test.testAll")}
          </Button>
        </Box>
      }
    >
      <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={reorder}>
        <SortableContext items={ids} strategy={rectSortingStrategy}>
          <Box data-testid="test-list" sx={{ display: "grid", gridTemplateColumns: "repeat(4, minmax(0, 1fr))", gap: 1 }}>
            {list.map((item, index) => (
              <TestItem
                key={ids[index]}
                id={ids[index]}
                item={item}
                round={round}
                onEdit={() => setEditor({ draft: { uid: item.uid, name: item.name ?? "", icon: item.icon ?? "", url: item.url ?? "" }, editing: true })}
                onDelete={() => remove(item.uid)}
              />
            ))}
          </Box>
        </SortableContext>
      </DndContext>
      {editor && (
        <TestEditor
          initial={editor.draft}
          editing={editor.editing}
          onSave={(draft) => write(withTestItem(list, draft, editor.editing))}
          onClose={() => setEditor(null)}
        />
      )}
    </Card>
  );
}
