// The editor, its workers and language support, configured once per document.
// Loaded by dynamic import only, when the first editor shows.
import * as monaco from "monaco-editor";
import EditorWorker from "monaco-editor/esm/vs/editor/editor.worker?worker";
import CssWorker from "monaco-editor/esm/vs/language/css/css.worker?worker";
import TsWorker from "monaco-editor/esm/vs/language/typescript/ts.worker?worker";
import { configureMonacoYaml } from "monaco-yaml";
import YamlWorker from "monaco-yaml/yaml.worker?worker";

import { PAC_DECLARATIONS } from "./pac-declarations";

export function workerFor(label: string): Worker {
  if (label === "css" || label === "less" || label === "scss") return new CssWorker();
  if (label === "typescript" || label === "javascript") return new TsWorker();
  if (label === "yaml") return new YamlWorker();
  return new EditorWorker();
}

self.MonacoEnvironment = { getWorker: (_id: string, label: string) => workerFor(label) };

async function configure(): Promise<typeof monaco> {
  const { default: schema } = await import("meta-json-schema/schemas/meta-json-schema.json");
  monaco.languages.typescript.javascriptDefaults.addExtraLib(PAC_DECLARATIONS, "pac.d.ts");
  configureMonacoYaml(monaco, {
    validate: true,
    enableSchemaRequest: true,
    completion: true,
    schemas: [{ uri: "http://quenor.local/core-config.schema.json", fileMatch: ["**/*.yaml", "**/*.yml"], schema: schema as never }],
  });
  return monaco;
}

export const ready = configure();
