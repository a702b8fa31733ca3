import { useCallback } from "react";
import { useTranslation } from "react-i18next";

import { i18n } from "./i18n";
import { NAMESPACES } from "./languages";

// Keys name their namespace first: "layout.components.navigation.tabs.home".
export function translate(key: string, params?: Record<string, unknown>): string {
  const dot = key.indexOf(".");
  const ns = dot > 0 ? key.slice(0, dot) : "";
  if (!(NAMESPACES as readonly string[]).includes(ns)) return key;
  return i18n.t(key.slice(dot + 1), { ns, ...params }) as string;
}

export function useT(): (key: string, params?: Record<string, unknown>) => string {
  const { i18n: engine } = useTranslation();
  const language = engine.language;
  return useCallback((key: string, params?: Record<string, unknown>) => translate(key, params), [language]); // eslint-disable-line react-hooks/exhaustive-deps
}

// Chinese and Japanese write words without spaces between them.
const UNSPACED = new Set(["zh", "zhtw", "jp"]);

// Words of the text tables put side by side as the current language writes them.
export function joinWords(...words: string[]): string {
  return words.join(UNSPACED.has(i18n.language) ? "" : " ");
}
