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
