import i18next, { type Resource } from "i18next";
import { initReactI18next } from "react-i18next";

import { FALLBACK_LANGUAGE, NAMESPACES, type Language, type Namespace, normalizeLanguage } from "./languages";

type Table = Record<string, unknown>;
type Loader = () => Promise<{ default: Table }>;

// One lazy chunk per language and namespace.
const loaders = import.meta.glob<{ default: Table }>("../locales/*/*.json");

function loaderFor(language: string, ns: string): Loader | undefined {
  return loaders[`../locales/${language}/${ns}.json`];
}

export const i18n = i18next.createInstance();

export const i18nReady = i18n.use(initReactI18next).init({
  resources: {} as Resource,
  lng: FALLBACK_LANGUAGE,
  fallbackLng: FALLBACK_LANGUAGE,
  ns: [...NAMESPACES],
  defaultNS: "shared",
  interpolation: { escapeValue: false },
  returnNull: false,
  partialBundledLanguages: true,
});

async function loadNamespaces(language: string, namespaces: readonly string[]): Promise<void> {
  const missing = namespaces.filter((ns) => !i18n.hasResourceBundle(language, ns));
  const tables = await Promise.all(
    missing.map(async (ns) => {
      const loader = loaderFor(language, ns);
      if (!loader) throw new Error(`no text table for ${language}/${ns}`);
      return [ns, (await loader()).default] as const;
    }),
  );
  for (const [ns, table] of tables) i18n.addResourceBundle(language, ns, table, true, true);
}

// Loads a language's namespaces; any failure of a language other than zh
// loads zh instead. Resolves to the language actually loaded.
export async function loadLanguage(language: Language, extra: readonly string[] = []): Promise<Language> {
  await i18nReady;
  const wanted = [...new Set([...NAMESPACES, ...extra])];
  try {
    await loadNamespaces(language, wanted);
    return language;
  } catch (error) {
    if (language === FALLBACK_LANGUAGE) throw error;
    console.warn(`Failed to load language ${language}, fallback to zh, `, error);
    await loadNamespaces(FALLBACK_LANGUAGE, wanted);
    return FALLBACK_LANGUAGE;
  }
}

function loadedNamespaces(language: string): string[] {
  const store = i18n.store?.data?.[language];
  return store ? Object.keys(store) : [];
}

export async function switchLanguage(code: string): Promise<void> {
  const language = normalizeLanguage(code);
  if (!language) {
    console.warn("Unsupported language: " + code);
    return;
  }
  const previous = i18n.language;
  const loaded = await loadLanguage(language, loadedNamespaces(previous));
  await i18n.changeLanguage(loaded);
  try {
    localStorage.setItem("kestrin-language", loaded);
  } catch (error) {
    console.warn("[i18n] Failed to cache language:", error);
  }
}

export function hasTextKey(key: string): boolean {
  const dot = key.indexOf(".");
  if (dot <= 0) return false;
  const ns = key.slice(0, dot) as Namespace;
  if (!(NAMESPACES as readonly string[]).includes(ns)) return false;
  return i18n.exists(key.slice(dot + 1), { ns });
}
