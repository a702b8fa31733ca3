import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { fetchCachedIcon, iconCacheAddress, iconCacheName, inlineIconSource } from "./icon-cache";

// A scripted page bridge answering download_icon_cache as the client does:
// the path of the cached file, named as asked, or a failure text.
let downloads: { url: string; name: string }[];
let failure: string | undefined;

beforeEach(() => {
  downloads = [];
  failure = undefined;
  (globalThis as unknown as { window: unknown }).window = {
    __QUENOR_IPC__: {
      async invoke(cmd: string, args: { url: string; name: string }) {
        if (cmd !== "download_icon_cache") throw new Error(`unexpected command ${cmd}`);
        downloads.push(args);
        if (failure) throw failure;
        return `/home/u/.local/share/app.quenor.desktop/icons/cache/${args.name}`;
      },
    },
  };
});

afterEach(() => {
  delete (globalThis as unknown as { window?: unknown }).window;
});

describe("icon cache names", () => {
  it.each([
    ["https://cdn.example.com/sets/color/Hong_Kong.png", "HK", "HK-Hong_Kong.png"],
    ["https://cdn.example.com/favicon.ico?v=3#top", "uid1", "uid1-favicon.ico"],
    ["http://example.com/icons/Netflix%20Logo.svg", "Netflix", "Netflix-Netflix%20Logo.svg"],
    ["https://example.com/s2/favicons", "Media", "Media-favicons"],
    ["https://example.com/", "Root", "Root-"],
    ["  HTTPS://Example.com/a/b.png  ", "k", "k-b.png"],
  ])("%s under %s is %s", (url, key, name) => {
    expect(iconCacheName(url, key)).toBe(name);
  });

  it.each([
    ["/home/u/.local/share/app.quenor.desktop/icons/cache/HK-Hong_Kong.png", "/icons/cache/HK-Hong_Kong.png"],
    ["C:\\Users\\u\\AppData\\Roaming\\app.quenor.desktop\\icons\\cache\\uid1-favicon.ico", "/icons/cache/uid1-favicon.ico"],
    ["/d/icons/cache/Netflix-Netflix%20Logo.svg", "/icons/cache/Netflix-Netflix%2520Logo.svg"],
    ["/d/icons/cache/🚀Proxy-a#b?.png", "/icons/cache/%F0%9F%9A%80Proxy-a%23b%3F.png"],
  ])("%s shows as %s", (path, address) => {
    expect(iconCacheAddress(path)).toBe(address);
  });
});

describe("fetching a cached icon", () => {
  it("downloads a web address under the key and the last segment, and answers its page address", async () => {
    expect(await fetchCachedIcon("https://cdn.example.com/sets/Hong_Kong.png", "HK")).toBe("/icons/cache/HK-Hong_Kong.png");
    expect(downloads).toEqual([{ url: "https://cdn.example.com/sets/Hong_Kong.png", name: "HK-Hong_Kong.png" }]);
  });

  it.each([
    ["data:image/png;base64,AAAA", "HK"],
    ["<svg xmlns='http://www.w3.org/2000/svg'/>", "HK"],
    ["ftp://example.com/a.png", "HK"],
    ["file:///etc/passwd", "HK"],
    ["https://example.com/a.png", ""],
    ["", "HK"],
  ])("%s under %j is no cached icon and asks nothing", async (url, key) => {
    expect(await fetchCachedIcon(url, key)).toBe("");
    expect(downloads).toEqual([]);
  });

  it("a failed download rejects, so the cache retries it and shows nothing meanwhile", async () => {
    failure = "Downloaded content is not a valid image: https://example.com/page.png";
    await expect(fetchCachedIcon("https://example.com/page.png", "uid2")).rejects.toBe(failure);
    expect(downloads).toHaveLength(1);
  });
});

describe("inline icons", () => {
  it.each([
    ["<svg><script>alert(1)</script></svg>", "data:image/svg+xml;charset=utf-8,%3Csvg%3E%3Cscript%3Ealert(1)%3C%2Fscript%3E%3C%2Fsvg%3E"],
    ["  data:image/png;base64,AAAA ", "data:image/png;base64,AAAA"],
    ["https://example.com/a.png", undefined],
    ["<img src=x onerror=alert(1)>", undefined],
    ["javascript:alert(1)", undefined],
    [null, undefined],
  ])("%s shows as %s", (icon, source) => {
    expect(inlineIconSource(icon)).toBe(source);
  });
});
