import { Box, Typography } from "@mui/material";
import { useEffect, useState, type ReactNode } from "react";

import { commands } from "../../bindings/commands";
import { EditorDialog } from "../../components/editor/EditorDialog";
import { runFlight } from "../../services/single-flight";
import { useT } from "../../services/translate";

export type FileEditorProps = {
  uid: string;
  title: string;
  language: "yaml" | "javascript";
  path: string;
  description?: ReactNode;
  // Whether a saved change has to be applied (the current profile's files and the global items).
  applies: boolean;
  onApply: () => void;
  onClose: () => void;
  resetTemplate?: string;
};

export const SCRIPT_TEMPLATE = `// Define main function (script entry)

function main(config, profileName) {
  return config;
}
`;

// One profile file in the code editor: Save only when changed; an answer
// other than "valid" reloads the file.
export function FileEditor(props: FileEditorProps) {
  const [saved, setSaved] = useState("");
  const [text, setText] = useState("");
  const [loading, setLoading] = useState(true);

  const load = async () => {
    setLoading(true);
    try {
      const value = await commands.readProfileFile(props.uid);
      setSaved(value);
      setText(value);
    } finally {
      setLoading(false);
    }
  };

  useEffect(() => {
    load().catch(() => undefined);
  }, [props.uid]); // eslint-disable-line react-hooks/exhaustive-deps

  const save = async () => {
    const result = await runFlight(`save-profile-file:${props.uid}`, () => commands.saveProfileFile(props.uid, text));
    if (result.ok && result.value.status === "valid") {
      const changed = text !== saved;
      setSaved(text);
      if (changed && props.applies) props.onApply();
      return;
    }
    await load();
  };

  return (
    <EditorDialog
      open
      title={props.title}
      description={props.description}
      value={text}
      language={props.language}
      path={props.path}
      loading={loading}
      dirty={text !== saved}
      onChange={setText}
      onSave={save}
      onResetToDefault={props.resetTemplate === undefined ? undefined : () => setText(props.resetTemplate as string)}
      onClose={props.onClose}
    />
  );
}

const STAGES = ["globalMerge", "globalScript", "profileMerge", "profileScript"] as const;
export type Stage = (typeof STAGES)[number];

// The enhancement order with the editor's own stage in bold.
export function StageDescription({ stage }: { stage: Stage }) {
  const t = useT();
  return (
    <Box sx={{ mb: 1 }}>
      <Typography variant="body2">
        {t("profiles.modals.editor.order.prefix")}{" "}
        {STAGES.map((s, i) => (
          <span key={s}>
            <span style={{ fontWeight: s === stage ? 700 : 400 }}>{t(`profiles.modals.editor.order.${s}`)}</span>
            {i < STAGES.length - 1 ? " → " : ""}
          </span>
        ))}{" "}
        {t("profiles.modals.editor.order.suffix")}
      </Typography>
      <Typography variant="body2" color="text.secondary">
        {t(`profiles.modals.editor.stages.${stage}`)}
      </Typography>
      <Typography variant="caption" color="text.secondary">
        {t("profiles.modals.editor.order.note")}
      </Typography>
    </Box>
  );
}
