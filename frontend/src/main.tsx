import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { createBrowserRouter, NavLink, Outlet, RouterProvider } from "react-router";

const routes = [
  { path: "/", label: "Home" },
  { path: "/proxies", label: "Proxies" },
  { path: "/profile", label: "Profiles" },
  { path: "/connections", label: "Connections" },
  { path: "/rules", label: "Rules" },
  { path: "/logs", label: "Logs" },
  { path: "/unlock", label: "Test" },
  { path: "/settings", label: "Settings" },
];

function Layout() {
  return (
    <div style={{ display: "flex", height: "100%" }}>
      <nav style={{ width: 200, display: "flex", flexDirection: "column" }}>
        {routes.map((r) => (
          <NavLink key={r.path} to={r.path} end>
            {r.label}
          </NavLink>
        ))}
      </nav>
      <main style={{ flex: 1 }}>
        <Outlet />
      </main>
    </div>
  );
}

const router = createBrowserRouter([
  {
    path: "/",
    element: <Layout />,
    children: routes.map((r) => ({
      path: r.path === "/" ? undefined : r.path,
      index: r.path === "/" ? true : undefined,
      element: <h2>{r.label}</h2>,
    })) as never,
  },
]);

const container = document.getElementById("root");
if (!container) throw new Error("Failed to find the root element: root");
createRoot(container).render(
  <StrictMode>
    <RouterProvider router={router} />
  </StrictMode>,
);
const overlay = document.getElementById("initial-loading-overlay");
if (overlay) {
  overlay.dataset.hidden = "true";
  setTimeout(() => overlay.remove(), 200);
}
