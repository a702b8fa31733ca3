// The keyed data cache: keys are lists whose first element names the query.
import { mutate, type SWRConfiguration } from "swr";

export const CACHE_DEFAULTS: SWRConfiguration = {
  dedupingInterval: 2000,
  errorRetryCount: 3,
  errorRetryInterval: 5000,
  revalidateOnFocus: false,
};

export const CORE_QUERY: SWRConfiguration = {
  dedupingInterval: 1500,
  errorRetryCount: 3,
  errorRetryInterval: 100,
  revalidateOnFocus: false,
  revalidateOnReconnect: false,
};

function named(name: string) {
  return (key: unknown) => Array.isArray(key) && key[0] === name;
}

export function refreshKey(name: string): Promise<unknown> {
  return mutate(named(name));
}

export function refreshKeys(names: readonly string[]): Promise<unknown> {
  return Promise.all(names.map(refreshKey));
}

// Reads `name` afresh into the cache; a read started earlier and answering
// later does not replace this answer.
export function readFresh<T>(name: string, read: () => Promise<T>): Promise<unknown> {
  return mutate([name], read(), { revalidate: false });
}

export function setCached<T>(name: string, value: T): Promise<unknown> {
  return mutate([name], value, { revalidate: false });
}

// Changes the cached value as it is when the change lands, not as a caller saw it
// earlier; nothing cached stays nothing.
export function updateCached<T>(name: string, update: (current: T) => T): Promise<unknown> {
  return mutate([name], (current: T | undefined) => (current === undefined ? current : update(current)), { revalidate: false });
}
