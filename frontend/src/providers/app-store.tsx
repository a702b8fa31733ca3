import { createContext, useContext, useEffect, useMemo, useReducer, type Dispatch, type ReactNode } from "react";

import { commands } from "../bindings/commands";
import { AppStoreReader, appReducer, initialAppState, type AppAction, type AppState } from "../services/app-store";

type Store = { state: AppState; dispatch: Dispatch<AppAction>; reader: AppStoreReader };
const AppStoreContext = createContext<Store | null>(null);

export function AppStoreProvider({ children }: { children: ReactNode }) {
  const [state, dispatch] = useReducer(appReducer, initialAppState);
  const reader = useMemo(
    () =>
      new AppStoreReader(
        {
          getRuntimeState: () => commands.getRuntimeState(),
          getPendingFailures: () => commands.getPendingFailures(),
          getSidecarFailure: () => commands.getSidecarFailure(),
        },
        dispatch,
      ),
    [],
  );

  useEffect(() => {
    reader.readRunState().catch(() => undefined);
    void reader.readFailures();
    const reread = () => {
      reader.readRunState().catch(() => undefined);
      void reader.readFailures();
    };
    const onVisibility = () => document.visibilityState === "visible" && reread();
    window.addEventListener("focus", reread);
    document.addEventListener("visibilitychange", onVisibility);
    const timer = setInterval(() => {
      if (document.visibilityState === "visible") reader.readRunState().catch(() => undefined);
    }, 30000);
    return () => {
      reader.invalidate();
      window.removeEventListener("focus", reread);
      document.removeEventListener("visibilitychange", onVisibility);
      clearInterval(timer);
    };
  }, [reader]);

  const value = useMemo(() => ({ state, dispatch, reader }), [state, reader]);
  return <AppStoreContext.Provider value={value}>{children}</AppStoreContext.Provider>;
}

export function useAppStore(): Store {
  const store = useContext(AppStoreContext);
  if (!store) throw new Error("app store is missing its provider");
  return store;
}
