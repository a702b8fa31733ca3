// Mutating actions run one after another per identifier.
import { showError, showSuccess } from "./notice";

export type FlightOptions<T> = {
  onFulfilled?: (result: T) => void | Promise<void>;
  revalidate?: readonly string[];
  successNotice?: unknown;
  errorNotice?: boolean;
  // How long the error notice stays, in milliseconds; the error default otherwise.
  errorDuration?: number;
};

export type FlightResult<T> = { ok: true; value: T } | { ok: false; value?: T };

const tails = new Map<string, Promise<unknown>>();
let refreshKeys: (keys: readonly string[]) => Promise<unknown> = async () => undefined;

export function setFlightRefresher(refresh: (keys: readonly string[]) => Promise<unknown>): void {
  refreshKeys = refresh;
}

function isBusy(value: unknown): boolean {
  return typeof value === "object" && value !== null && (value as { status?: unknown }).status === "busy";
}

// Settles once the flight of `id` running now, if any, has ended, however it ended.
export function afterFlight(id: string): Promise<void> {
  return (tails.get(id) ?? Promise.resolve()).then(
    () => undefined,
    () => undefined,
  );
}

export async function runFlight<T>(id: string, action: () => Promise<T>, options: FlightOptions<T> = {}): Promise<FlightResult<T>> {
  const previous = tails.get(id) ?? Promise.resolve();
  const run = previous.catch(() => undefined).then(async (): Promise<FlightResult<T>> => {
    let value: T;
    try {
      value = await action();
    } catch (error) {
      if (options.errorNotice !== false) {
        if (options.errorDuration === undefined) showError(error);
        else showError(error, options.errorDuration);
      }
      throw error;
    }
    if (isBusy(value)) return { ok: false, value };
    await options.onFulfilled?.(value);
    if (options.revalidate?.length) await refreshKeys(options.revalidate);
    if (options.successNotice !== undefined) showSuccess(options.successNotice);
    return { ok: true, value };
  });
  tails.set(id, run);
  try {
    return await run;
  } finally {
    if (tails.get(id) === run) tails.delete(id);
  }
}
