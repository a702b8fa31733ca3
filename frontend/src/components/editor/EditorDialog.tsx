import { Box, Button, ButtonGroup, CircularProgress, Dialog, DialogActions, DialogContent, DialogTitle, Tooltip } from "@mui/material";
import { useEffect, useRef, useState, type ReactNode } from "react";
import type * as Monaco from "monaco-editor";

import { useThemeMode } from "../../providers/theme-mode";
import { useWindow } from "../../providers/window";
import { showError } from "../../services/notice";
import { readClipboardText } from "../../services/shell-plugins";
import { useT } from "../../services/translate";

export type EditorDialogProps = {
  open: boolean;
  title?: string;
  description?: ReactNode;
  value: string;
  language: string;
  path?: string;
  readOnly?: boolean;
  loading?: boolean;
  dirty?: boolean;
  saveDisabled?: boolean;
  onChange?: (text: string) => void;
  onSave?: () => Promise<void>;
  onResetToDefault?: () => void;
  onClose: () => void;
  onValidate?: (markers: Monaco.editor.IMarker[]) => void;
};

type MonacoModule = typeof Monaco;
let editorModule: Promise<MonacoModule> | undefined;
function loadEditor(): Promise<MonacoModule> {
  editorModule ??= import("./monaco-setup").then((m) => m.ready);
  return editorModule;
}

const FONT_FAMILY =
  '"Fira Code", "JetBrains Mono", "Roboto Mono", "Source Code Pro", Consolas, Menlo, Monaco, monospace, "Courier New", "Apple Color Emoji", "twemoji mozilla"';
const viewStates = new Map<string, Monaco.editor.ICodeEditorViewState | null>();

function CodeEditor(props: EditorDialogProps & { onEditor: (editor: Monaco.editor.IStandaloneCodeEditor | null) => void }) {
  const host = useRef<HTMLDivElement>(null);
  const [monaco, setMonaco] = useState<MonacoModule | null>(null);
  const editorRef = useRef<Monaco.editor.IStandaloneCodeEditor | null>(null);
  const { mode } = useThemeMode();
  const t = useT();
  const callbacks = useRef(props);
  callbacks.current = props;

  useEffect(() => {
    let alive = true;
    loadEditor().then((m) => alive && setMonaco(m));
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => {
    if (!monaco || !host.current) return;
    const path = props.path ?? `inmemory://editor/${props.language}`;
    const uri = monaco.Uri.parse(path.includes("://") ? path : `file:///${path.replace(/^\/+/, "")}`);
    monaco.editor.getModel(uri)?.dispose();
    const model = monaco.editor.createModel(props.value, props.language, uri);
    const editor = monaco.editor.create(host.current, {
      model,
      automaticLayout: true,
      tabSize: 2,
      minimap: { enabled: document.documentElement.clientWidth >= 1500 },
      mouseWheelZoom: true,
      readOnly: props.readOnly ?? false,
      readOnlyMessage: { value: t("profiles.modals.editor.messages.readOnly") },
      renderValidationDecorations: "on",
      quickSuggestions: { strings: true, comments: true, other: true },
      padding: { top: 33 },
      fontFamily: FONT_FAMILY,
      fontLigatures: false,
      smoothScrolling: true,
      theme: mode === "light" ? "vs" : "vs-dark",
    });
    const saved = viewStates.get(path);
    if (saved) editor.restoreViewState(saved);
    editorRef.current = editor;
    props.onEditor(editor);
    const changes = editor.onDidChangeModelContent(() => callbacks.current.onChange?.(editor.getValue() ?? ""));
    const markers = monaco.editor.onDidChangeMarkers((uris) => {
      if (uris.some((u) => u.toString() === uri.toString())) callbacks.current.onValidate?.(monaco.editor.getModelMarkers({ resource: uri }));
    });
    return () => {
      viewStates.set(path, editor.saveViewState());
      changes.dispose();
      markers.dispose();
      props.onEditor(null);
      editor.dispose();
      model.dispose();
      editorRef.current = null;
    };
    // The editor is made once per mount; value and theme follow below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [monaco]);

  useEffect(() => {
    const editor = editorRef.current;
    if (editor && editor.getValue() !== props.value) editor.setValue(props.value);
  }, [props.value, monaco]);

  useEffect(() => {
    monaco?.editor.setTheme(mode === "light" ? "vs" : "vs-dark");
  }, [mode, monaco]);

  return <Box ref={host} data-testid="code-editor" sx={{ width: "100%", height: "100%" }} />;
}

export function EditorDialog(props: EditorDialogProps) {
  const { open, title, description, readOnly = false, loading = false, dirty, saveDisabled = false, onSave, onResetToDefault, onClose } = props;
  const t = useT();
  const { maximized, toggleMaximize, currentWindow } = useWindow();
  const editor = useRef<Monaco.editor.IStandaloneCodeEditor | null>(null);
  const [isMax, setIsMax] = useState(maximized);

  useEffect(() => {
    if (!open) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const reread = () =>
      currentWindow.isMaximized().then(
        (m) => {
          setIsMax(m);
          editor.current?.layout();
        },
        () => undefined,
      );
    void reread();
    const onResize = () => {
      clearTimeout(timer);
      timer = setTimeout(reread, 100);
    };
    window.addEventListener("resize", onResize);
    return () => {
      clearTimeout(timer);
      window.removeEventListener("resize", onResize);
    };
  }, [open, currentWindow]);

  const paste = async () => {
    try {
      const text = await readClipboardText();
      const target = editor.current;
      if (!target || !text) return;
      const selections = target.getSelections() ?? [];
      target.executeEdits("paste", selections.map((range) => ({ range, text, forceMoveMarkers: true })));
      target.pushUndoStop();
      target.focus();
    } catch (error) {
      showError(error);
    }
  };

  const format = async () => {
    try {
      await editor.current?.getAction("editor.action.formatDocument")?.run();
    } catch (error) {
      showError(error);
    }
  };

  const maximize = async () => {
    try {
      await toggleMaximize();
      setIsMax(await currentWindow.isMaximized());
      editor.current?.layout();
    } catch (error) {
      showError(error);
    }
  };

  const save = async () => {
    try {
      if (!readOnly) await onSave?.();
      onClose();
    } catch (error) {
      showError(error);
    }
  };

  const close = () => {
    try {
      onClose();
    } catch (error) {
      showError(error);
    }
  };

  return (
    <Dialog open={open} onClose={close} maxWidth="xl" fullWidth>
      <DialogTitle>{title ?? t("profiles.components.menu.editFile")}</DialogTitle>
      <DialogContent sx={{ height: "calc(100vh - 185px)", display: "flex", flexDirection: "column", pb: 0, position: "relative" }}>
        {description}
        <Box sx={{ flex: 1, minHeight: 0, position: "relative" }}>
          {loading ? (
            <Box sx={{ height: "100%", display: "grid", placeItems: "center" }}>
              <CircularProgress />
            </Box>
          ) : (
            open && <CodeEditor {...props} onEditor={(e) => (editor.current = e)} />
          )}
          <ButtonGroup variant="contained" size="small" sx={{ position: "absolute", left: 14, bottom: 14, zIndex: 5 }}>
            {!readOnly && (
              <Button disabled={loading} onClick={paste}>
                {t("profiles.page.importForm.actions.paste")}
              </Button>
            )}
            {!readOnly && <Button onClick={format}>{t("profiles.modals.editor.actions.format")}</Button>}
            <Tooltip title={t(isMax ? "shared.window.minimize" : "shared.window.maximize")}>
              <Button onClick={maximize} aria-label={t(isMax ? "shared.window.minimize" : "shared.window.maximize")}>
                {isMax ? "⤡" : "⤢"}
              </Button>
            </Tooltip>
          </ButtonGroup>
        </Box>
      </DialogContent>
      <DialogActions>
        {!readOnly && onResetToDefault && (
          <Button variant="outlined" color="warning" disabled={loading} onClick={onResetToDefault}>
            {t("shared.actions.resetToDefault")}
          </Button>
        )}
        <Button variant="outlined" onClick={close}>
          {t(readOnly ? "shared.actions.close" : "shared.actions.cancel")}
        </Button>
        {!readOnly && (
          <Button variant="contained" disabled={loading || saveDisabled || dirty === false} onClick={save}>
            {t("shared.actions.save")}
          </Button>
        )}
      </DialogActions>
    </Dialog>
  );
}
