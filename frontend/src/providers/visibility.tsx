import { useEffect, useState } from "react";

import { appWindow } from "../services/window";
import { bridgeAvailable } from "../services/transport";

async function evaluate(): Promise<boolean> {
  if (document.visibilityState !== "visible") return false;
  if (!bridgeAvailable()) return true;
  try {
    return await appWindow.isVisible();
  } catch {
    return true;
  }
}

// Whether the window is visible; tracked only while a component uses it.
export function useVisibility(): boolean {
  const [visible, setVisible] = useState(document.visibilityState === "visible");
  useEffect(() => {
    let alive = true;
    const timers = new Set<ReturnType<typeof setTimeout>>();
    const update = () => void evaluate().then((v) => alive && setVisible(v));
    const later = () => {
      const timer = setTimeout(() => {
        timers.delete(timer);
        update();
      }, 50);
      timers.add(timer);
    };
    const onPointer = () => setVisible(true);
    update();
    document.addEventListener("visibilitychange", update);
    window.addEventListener("focus", update);
    document.addEventListener("pointerdown", onPointer);
    const unlisteners: Promise<() => void>[] = [];
    if (bridgeAvailable()) {
      unlisteners.push(appWindow.on("focus", later), appWindow.on("blur", later), appWindow.on("visibility", update));
      unlisteners.push(
        appWindow.on("close-requested", () => {
          setVisible(false);
          later();
        }),
      );
    }
    return () => {
      alive = false;
      for (const timer of timers) clearTimeout(timer);
      document.removeEventListener("visibilitychange", update);
      window.removeEventListener("focus", update);
      document.removeEventListener("pointerdown", onPointer);
      for (const u of unlisteners) u.then((f) => f(), () => undefined);
    };
  }, []);
  return visible;
}
