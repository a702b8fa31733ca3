// Shims for older webview engines, run before the entry module.

type LegacyMediaQueryList = MediaQueryList & {
  addListener?: (listener: (e: MediaQueryListEvent) => void) => void;
  removeListener?: (listener: (e: MediaQueryListEvent) => void) => void;
};

if (typeof window.matchMedia === "function") {
  const probe = window.matchMedia("(prefers-color-scheme: dark)") as LegacyMediaQueryList;
  if (typeof probe.addEventListener !== "function" && typeof probe.addListener === "function") {
    const proto = Object.getPrototypeOf(probe) as LegacyMediaQueryList;
    proto.addEventListener = function (this: LegacyMediaQueryList, _type: string, listener: unknown) {
      this.addListener?.(listener as (e: MediaQueryListEvent) => void);
    } as MediaQueryList["addEventListener"];
    proto.removeEventListener = function (this: LegacyMediaQueryList, _type: string, listener: unknown) {
      this.removeListener?.(listener as (e: MediaQueryListEvent) => void);
    } as MediaQueryList["removeEventListener"];
  }
}

if (typeof Array.prototype.at !== "function") {
  Object.defineProperty(Array.prototype, "at", {
    value: function at<T>(this: T[], index: number): T | undefined {
      const i = Math.trunc(index) || 0;
      return this[i < 0 ? this.length + i : i];
    },
    configurable: true,
    writable: true,
  });
}

export {};
