// Enhancement items of rules, proxies and groups: three lists in YAML, every
// scalar quoted.
import { parse, stringify } from "yaml";

export type Seq<T> = { prepend: T[]; append: T[]; delete: string[] };

export function readSeq<T>(text: string): Seq<T> {
  let doc: unknown;
  try {
    doc = parse(text);
  } catch {
    doc = null;
  }
  const obj = (typeof doc === "object" && doc !== null ? doc : {}) as Record<string, unknown>;
  const items = (v: unknown) => (Array.isArray(v) ? v : []);
  return { prepend: items(obj.prepend) as T[], append: items(obj.append) as T[], delete: items(obj.delete).map(String) };
}

export function writeSeq<T>(seq: Seq<T>): string {
  return stringify(
    { prepend: seq.prepend, append: seq.append, delete: seq.delete },
    { defaultStringType: "QUOTE_DOUBLE", defaultKeyType: "PLAIN", lineWidth: 0 },
  );
}

// One top-level value of a YAML document; undefined when the text is not YAML.
function field(text: string, key: string): unknown {
  try {
    return (parse(text) as Record<string, unknown> | null)?.[key];
  } catch {
    return undefined;
  }
}

// A list of mappings from a YAML document (the profile's own proxies or groups).
export function readList(text: string, key: string): Record<string, unknown>[] {
  const value = field(text, key);
  return Array.isArray(value) ? value.filter((v) => typeof v === "object" && v !== null) : [];
}

export function readStrings(text: string, key: string): string[] {
  const value = field(text, key);
  return Array.isArray(value) ? value.map(String) : [];
}

export function readKeys(text: string, key: string): string[] {
  const value = field(text, key);
  return typeof value === "object" && value !== null && !Array.isArray(value) ? Object.keys(value) : [];
}

// Names added by one paste: only the first of each name stays.
export function uniqueByName<T extends { name?: unknown }>(records: readonly T[]): T[] {
  const seen = new Set<string>();
  return records.filter((r) => {
    const name = String(r.name);
    if (seen.has(name)) return false;
    seen.add(name);
    return true;
  });
}

// Pasted links (the whole text may be Base64) to proxy records, 50 lines a
// step so the window stays responsive; failing lines are skipped. Decoding
// waits a step too, so the press that started it is drawn first, and a long
// text is decoded a piece a step.
export async function parsePasted(
  text: string,
  decode: (text: string, step: () => Promise<void>) => Promise<string>,
  parse: (line: string) => Record<string, unknown>,
  step: () => Promise<void> = () => new Promise((r) => setTimeout(r, 0)),
): Promise<Record<string, unknown>[]> {
  await step();
  const lines = (await decode(text.trim(), step)).split(/\r?\n/).map((l) => l.trim()).filter(Boolean);
  const out: Record<string, unknown>[] = [];
  for (let i = 0; i < lines.length; i += 50) {
    for (const line of lines.slice(i, i + 50)) {
      try {
        out.push(parse(line));
      } catch (error) {
        console.warn("[ProxiesEditor] skipped a link:", error instanceof Error ? error.message : error);
      }
    }
    if (i + 50 < lines.length) await step();
  }
  return uniqueByName(out);
}
