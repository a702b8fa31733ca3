// Checks the text tables: every language has exactly en's keys with en's
// placeholders, translations differ from English beyond a short list, and
// every literal key in the code exists in en.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const LANGUAGES = ["en", "ru", "zh", "fa", "tt", "id", "ar", "ko", "tr", "de", "es", "jp", "zhtw", "pt", "vi"];
const NAMESPACES = ["layout", "home", "shared", "settings", "profiles", "proxies", "tests", "rules", "connections", "logs"];
// Texts that stay the same in every language: placeholders only, product and protocol words,
// and words several languages spell as English does.
const SAME_AS_ENGLISH = new Set(["{{message}}", "{{prefix}} {{message}}", "Quenor", "TUN", "DNS", "YAML", "PID", "Global"]);

function flatten(node, prefix, out) {
  for (const [key, value] of Object.entries(node)) {
    const path = prefix ? `${prefix}.${key}` : key;
    if (typeof value === "string") out.set(path, value);
    else if (value && typeof value === "object") flatten(value, path, out);
    else out.set(path, value);
  }
  return out;
}

function placeholders(text) {
  return [...String(text).matchAll(/\{\{\s*([\w.]+)\s*\}\}/g)].map((m) => m[1]).sort().join(",");
}

// Problems of the tables under <root>/src/locales and the keys used in <root>/src.
export function checkTextTables(root) {
const locales = join(root, "src", "locales");
const problems = [];
const tables = {};
for (const language of LANGUAGES) {
  for (const ns of NAMESPACES) {
    const file = join(locales, language, `${ns}.json`);
    try {
      tables[`${language}/${ns}`] = flatten(JSON.parse(readFileSync(file, "utf8")), ns, new Map());
    } catch (error) {
      problems.push(`${language}/${ns}: ${error.message}`);
    }
  }
}
for (const dir of readdirSync(locales)) if (!LANGUAGES.includes(dir)) problems.push(`unexpected language folder ${dir}`);

for (const ns of NAMESPACES) {
  const en = tables[`en/${ns}`];
  if (!en) continue;
  for (const language of LANGUAGES.filter((l) => l !== "en")) {
    const table = tables[`${language}/${ns}`];
    if (!table) continue;
    for (const key of en.keys()) if (!table.has(key)) problems.push(`${language}: missing ${key}`);
    for (const [key, value] of table) {
      if (!en.has(key)) {
        problems.push(`${language}: extra ${key}`);
        continue;
      }
      if (typeof value !== "string" || value.trim() === "") problems.push(`${language}: ${key} is not a text`);
      else if (placeholders(value) !== placeholders(en.get(key)))
        problems.push(`${language}: ${key} has placeholders {${placeholders(value)}}, en has {${placeholders(en.get(key))}}`);
      else if (value === en.get(key) && !SAME_AS_ENGLISH.has(value)) problems.push(`${language}: ${key} repeats the English text`);
      if (value === key || value === key.slice(ns.length + 1)) problems.push(`${language}: ${key} is its own key`);
    }
  }
}

function sources(dir, out = []) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) {
      if (name !== "locales" && name !== "bindings") sources(path, out);
    } else if (/\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name)) out.push(path);
  }
  return out;
}

const literal = new RegExp(`["'\`]((?:${NAMESPACES.join("|")})\\.[A-Za-z0-9_]+(?:\\.[A-Za-z0-9_]+)+)["'\`]`, "g");
const dynamicPrefix = new RegExp(`\`((?:${NAMESPACES.join("|")})\\.[A-Za-z0-9_.]+\\.)\\$\\{`, "g");
const enKeys = new Set(NAMESPACES.flatMap((ns) => [...(tables[`en/${ns}`]?.keys() ?? [])]));
for (const file of sources(join(root, "src"))) {
  const text = readFileSync(file, "utf8");
  for (const match of text.matchAll(literal)) {
    if (!enKeys.has(match[1])) problems.push(`${file.slice(root.length + 1)}: key ${match[1]} is not in en`);
  }
  for (const match of text.matchAll(dynamicPrefix)) {
    if (![...enKeys].some((k) => k.startsWith(match[1]))) problems.push(`${file.slice(root.length + 1)}: no en key starts with ${match[1]}`);
  }
}

return { problems, keyCount: enKeys.size };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const { problems, keyCount } = checkTextTables(join(dirname(fileURLToPath(import.meta.url)), ".."));
  if (problems.length > 0) {
    for (const p of problems) console.error(p);
    console.error(`${problems.length} text table problems`);
    process.exit(1);
  }
  console.log(`text tables: ${LANGUAGES.length} languages × ${NAMESPACES.length} namespaces, ${keyCount} keys, code keys present`);
}
