// Language codes of the text tables and how any code maps onto them.

export const SUPPORTED_LANGUAGES = [
  "en", "ru", "zh", "fa", "tt", "id", "ar", "ko", "tr", "de", "es", "jp", "zhtw", "pt", "vi",
] as const;
export type Language = (typeof SUPPORTED_LANGUAGES)[number];

export const NAMESPACES = [
  "layout", "home", "shared", "settings", "profiles", "proxies", "tests", "rules", "connections", "logs",
] as const;
export type Namespace = (typeof NAMESPACES)[number];

export const FALLBACK_LANGUAGE: Language = "zh";

const ALIASES: Record<string, Language> = {
  ja: "jp",
  "zh-tw": "zhtw",
  "zh-hk": "zhtw",
  "zh-hant": "zhtw",
  "zh-mo": "zhtw",
  "zh-cht": "zhtw",
};

const KNOWN = new Set<string>([...SUPPORTED_LANGUAGES, ...Object.keys(ALIASES)]);
const LONGEST_KNOWN = Math.max(...[...KNOWN].map((code) => code.length));

function lookup(code: string): Language | undefined {
  if (code in ALIASES) return ALIASES[code];
  return (SUPPORTED_LANGUAGES as readonly string[]).includes(code) ? (code as Language) : undefined;
}

// The longest known prefix ending at a hyphen boundary wins.
export function normalizeLanguage(code: string | null | undefined): Language | undefined {
  if (typeof code !== "string") return undefined;
  const lowered = code.trim().toLowerCase().replace(/_/g, "-");
  if (lowered === "") return undefined;
  let candidate = lowered;
  if (candidate.length > LONGEST_KNOWN) {
    const cut = candidate.lastIndexOf("-", LONGEST_KNOWN);
    candidate = cut > 0 ? candidate.slice(0, cut) : candidate.split("-")[0];
  }
  for (;;) {
    const found = lookup(candidate);
    if (found) return found;
    const cut = candidate.lastIndexOf("-");
    if (cut <= 0) return undefined;
    candidate = candidate.slice(0, cut);
  }
}

export function resolveLanguage(code: string | null | undefined): Language {
  return normalizeLanguage(code) ?? FALLBACK_LANGUAGE;
}

// Settings first, then the cached choice, then the browser.
export function startLanguage(settings: string | null | undefined, cached: string | null, browser: string): Language {
  const fromSettings = normalizeLanguage(settings);
  if (fromSettings) return fromSettings;
  if (cached !== null) return resolveLanguage(cached);
  return resolveLanguage(browser);
}

const DATE_LOCALES: Partial<Record<Language, string>> = { jp: "ja", zh: "zh-cn", zhtw: "zh-tw" };

export function dateLocale(language: string, supported: (locale: string) => boolean): string {
  const mapped = DATE_LOCALES[language as Language] ?? language;
  return supported(mapped) ? mapped : "en";
}
