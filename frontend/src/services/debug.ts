// Front-end debug lines print only when switched on; decided once per document.

type DebugGlobals = { __KESTRIN_ENABLE_DEBUG_LOGS__?: unknown };

export function debugEnabled(flag: unknown, stored: string | null): boolean {
  if (typeof flag === "boolean") return flag;
  if (stored === null) return false;
  return ["1", "true", "yes"].includes(stored.trim().toLowerCase());
}

function readStored(): string | null {
  try {
    return localStorage.getItem("KESTRIN_DEBUG_LOGS");
  } catch {
    return null;
  }
}

let decided: boolean | undefined;

export function debugLog(...args: unknown[]): void {
  if (decided === undefined) {
    decided = debugEnabled((globalThis as DebugGlobals).__KESTRIN_ENABLE_DEBUG_LOGS__, readStored());
  }
  if (decided) console.debug(...args);
}
