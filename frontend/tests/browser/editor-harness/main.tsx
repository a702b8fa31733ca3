// Mounts the shared editor dialog alone so the browser tests can drive it.
import { useEffect, useState } from "react";
import { createRoot } from "react-dom/client";

import { EditorDialog, type EditorDialogProps } from "../../../src/components/editor/EditorDialog";
import { ThemeModeProvider } from "../../../src/providers/theme-mode";
import { WindowProvider } from "../../../src/providers/window";
import { i18n, loadLanguage } from "../../../src/services/i18n";

type HarnessProps = Omit<EditorDialogProps, "onClose" | "onChange" | "onSave"> & { withReset?: boolean };
type Harness = {
  open: (props: HarnessProps) => void;
  saves: number;
  closes: number;
  text: string;
  models: () => Promise<[string, boolean, string][]>;
};

const harness: Harness = {
  open: () => undefined,
  saves: 0,
  closes: 0,
  text: "",
  models: async () =>
    (await import("monaco-editor")).editor.getModels().map((m) => [m.uri.path, (m as unknown as { canUndo(): boolean }).canUndo(), m.getValue()] as [string, boolean, string]),
};
(window as unknown as { __harness: Harness }).__harness = harness;

function Host() {
  const [props, setProps] = useState<HarnessProps | null>(null);
  useEffect(() => {
    harness.open = setProps;
  }, []);
  if (!props) return null;
  return (
    <EditorDialog
      {...props}
      onResetToDefault={props.withReset ? () => undefined : undefined}
      onChange={(text) => (harness.text = text)}
      onSave={async () => void harness.saves++}
      onClose={() => {
        harness.closes++;
        setProps(null);
      }}
    />
  );
}

void loadLanguage("en").then(async (language) => {
  await i18n.changeLanguage(language);
  createRoot(document.getElementById("root")!).render(
    <ThemeModeProvider initial="light">
      <WindowProvider>
        <Host />
      </WindowProvider>
    </ThemeModeProvider>,
  );
});
