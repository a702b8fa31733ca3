// Provider updates shared by the proxies and rules pages, with each page's texts.
import { useState } from "react";

import { commands } from "../../services/cmds";
import { showError, showSuccess } from "../../services/notice";
import { runFlight } from "../../services/single-flight";

export type ProviderTexts = { success: string; failed: string; allSuccess: string; none: string; allFailed: string };

export const textsOf = (ns: "proxies" | "rules"): ProviderTexts => ({
  success: `${ns}.providers.notices.updateSuccess`,
  failed: `${ns}.providers.notices.updateFailed`,
  allSuccess: `${ns}.providers.notices.allUpdated`,
  none: `${ns}.providers.notices.noneToUpdate`,
  allFailed: `${ns}.providers.notices.updateAllFailed`,
});

const message = (error: unknown) =>
  typeof error === "string" ? error : ((error as { detail?: string; message?: string })?.detail ?? (error as Error)?.message ?? String(error));

function syncProviders(): void {
  void runFlight("sync-runtime-providers", () => commands.syncRuntimeProviders(), { errorNotice: false }).catch(() => undefined);
}

export async function updateOne(
  kind: "proxy" | "rule",
  name: string,
  update: (name: string) => Promise<unknown>,
  texts: ProviderTexts,
  after: () => Promise<unknown>,
): Promise<boolean> {
  try {
    await runFlight(`update-${kind}-provider-${name}`, () => update(name), { errorNotice: false });
    showSuccess(texts.success, { name });
    return true;
  } catch (error) {
    showError(texts.failed, { name, message: message(error) });
    return false;
  } finally {
    await after();
    syncProviders();
  }
}

// One after another; a failing provider does not stop the rest.
export async function updateAll(
  kind: "proxy" | "rule",
  names: readonly string[],
  update: (name: string) => Promise<unknown>,
  texts: ProviderTexts,
  after: () => Promise<unknown>,
): Promise<void> {
  if (names.length === 0) {
    showError(texts.none);
    return;
  }
  try {
    for (const name of names) {
      try {
        await runFlight(`update-${kind}-provider-${name}`, () => update(name), { errorNotice: false });
      } catch {
        // skipped: the remaining providers still update
      }
    }
    showSuccess(texts.allSuccess);
  } catch (error) {
    showError(texts.allFailed, { message: message(error) });
  } finally {
    await after();
    syncProviders();
  }
}

// The providers being updated one by one, and the two update actions of a dialog.
export function useProviderUpdates(kind: "proxy" | "rule", update: (name: string) => Promise<unknown>, after: () => Promise<unknown>) {
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const texts = textsOf(kind === "proxy" ? "proxies" : "rules");
  const mark = (names: readonly string[], on: boolean) =>
    setBusy((b) => {
      const next = new Set(b);
      for (const name of names) (on ? next.add(name) : next.delete(name));
      return next;
    });
  const run = async (name: string) => {
    mark([name], true);
    await updateOne(kind, name, update, texts, after);
    mark([name], false);
  };
  // Every provider shows its update running until the whole round ends.
  const runAll = (names: readonly string[]) => {
    mark(names, true);
    void updateAll(kind, names, update, texts, after).finally(() => mark(names, false));
  };
  return { busy, run, runAll };
}
