import { StrictMode, useState, type ReactNode } from "react";
import { createBrowserRouter, Navigate, RouterProvider } from "react-router";
import { SWRConfig } from "swr";

import { Layout } from "./components/layout/Layout";
import { ErrorBoundary } from "./components/ErrorBoundary";
import { ConnectionsPage } from "./pages/connections/ConnectionsPage";
import { HomePage } from "./pages/home/HomePage";
import { LogsPage } from "./pages/logs/LogsPage";
import { ProfilesPage } from "./pages/profiles/ProfilesPage";
import { ProxiesPage } from "./pages/proxies/ProxiesPage";
import { RulesPage } from "./pages/rules/RulesPage";
import { SettingsPage } from "./pages/settings/SettingsPage";
import { UnlockPage } from "./pages/unlock/UnlockPage";
import { AppStoreProvider } from "./providers/app-store";
import { CoreDataProvider } from "./providers/core-data";
import { ThemeModeProvider } from "./providers/theme-mode";
import { UpdateStateContext } from "./providers/update-state";
import { WindowProvider } from "./providers/window";
import { CACHE_DEFAULTS } from "./services/cache";
import { ROUTES } from "./services/menu";
import type { ThemeMode } from "./services/theme";

const PAGES: Record<string, () => ReactNode> = {
  home: () => <HomePage />,
  profiles: () => <ProfilesPage />,
  proxies: () => <ProxiesPage />,
  connections: () => <ConnectionsPage />,
  rules: () => <RulesPage />,
  logs: () => <LogsPage />,
  unlock: () => <UnlockPage />,
  settings: () => <SettingsPage />,
};

const pageOf = (name: string) => PAGES[name]();

function buildRouter() {
  return createBrowserRouter([
    {
      path: "/",
      element: <Layout />,
      children: [
        ...ROUTES.map((route) =>
          route.path === "/"
            ? { index: true, element: pageOf(route.name) }
            : { path: route.path.slice(1), element: pageOf(route.name) },
        ),
        { path: "*", element: <Navigate to="/" replace /> },
      ],
    },
  ]);
}

function UpdateStateProvider({ children }: { children: ReactNode }) {
  const [updating, setUpdating] = useState(false);
  return <UpdateStateContext.Provider value={{ updating, setUpdating }}>{children}</UpdateStateContext.Provider>;
}

export function App({ mode }: { mode: ThemeMode }) {
  const [router] = useState(buildRouter);
  return (
    <StrictMode>
      <ThemeModeProvider initial={mode}>
        <AppStoreProvider>
          <UpdateStateProvider>
            <ErrorBoundary>
              <SWRConfig value={CACHE_DEFAULTS}>
                <WindowProvider>
                  <CoreDataProvider>
                    <RouterProvider router={router} />
                  </CoreDataProvider>
                </WindowProvider>
              </SWRConfig>
            </ErrorBoundary>
          </UpdateStateProvider>
        </AppStoreProvider>
      </ThemeModeProvider>
    </StrictMode>
  );
}
