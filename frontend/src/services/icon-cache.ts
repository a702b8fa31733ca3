// Icons given as web addresses are downloaded once by the client into its
// icon cache and shown from there, so a page never fetches them itself.
import useSWR, { type SWRConfiguration } from "swr";

import { downloadIconCache } from "./cmds";

// Where the shell serves the client's icons folder and its cache folder.
export const ICONS_PATH = "/icons/";
export const ICON_CACHE_PATH = "/icons/cache/";

// A cached icon never changes: the client refreshes no file it holds.
export const ICON_CACHE_QUERY: SWRConfiguration = {
  dedupingInterval: Number.MAX_SAFE_INTEGER,
  errorRetryCount: 2,
  revalidateIfStale: false,
  revalidateOnFocus: false,
  revalidateOnReconnect: false,
};

const isWebAddress = (icon: string) => /^https?:\/\//i.test(icon.trim());

// The cache file's name: the key, a hyphen and the address's last path segment.
export function iconCacheName(url: string, key: string): string {
  const segments = new URL(url.trim()).pathname.split("/");
  return `${key}-${segments[segments.length - 1]}`;
}

// The page address of a file the client reports in its icon cache.
export function iconCacheAddress(path: string): string {
  const name = path.split(/[\\/]/).pop() ?? "";
  return ICON_CACHE_PATH + encodeURIComponent(name);
}

// The page address of the icon, or "" when it is no web address or has no key.
export async function fetchCachedIcon(url: string, key: string): Promise<string> {
  if (!key || !isWebAddress(url)) return "";
  return iconCacheAddress(await downloadIconCache(url.trim(), iconCacheName(url, key)));
}

// The cached icon's page address; "" while it loads, when it fails and for
// icons that are no web address.
export function useIconCache(url: string | null | undefined, key: string | null | undefined): string {
  const wanted = url && key && isWebAddress(url) ? ["icon-cache", url, key] : null;
  const { data } = useSWR(wanted, ([, u, k]: string[]) => fetchCachedIcon(u, k), ICON_CACHE_QUERY);
  return data ?? "";
}

// An inline SVG shows as an image, never as markup in the page.
export function inlineIconSource(icon: string | null | undefined): string | undefined {
  const text = icon?.trim();
  if (!text) return undefined;
  if (text.startsWith("<svg")) return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(text)}`;
  if (text.startsWith("data:image/")) return text;
  return undefined;
}

// What an <img> shows for an icon that is a web address (through the icon
// cache under `key`), a data address or inline SVG; undefined for nothing.
export function useIconSource(icon: string | null | undefined, key: string | null | undefined): string | undefined {
  const cached = useIconCache(icon, key);
  return inlineIconSource(icon) ?? (cached || undefined);
}
