// The home cards that load from chunks of their own, fetched in the
// background at start so the page seldom waits for them.
export const loadTestCard = () => import("./cards/TestCard");
export const loadIpInfoCard = () => import("./cards/IpInfoCard");
export const loadClashInfoCard = () => import("./cards/ClashInfoCard");
export const loadSystemInfoCard = () => import("./cards/SystemInfoCard");

export function preloadHomeCards(): void {
  for (const load of [loadTestCard, loadIpInfoCard, loadClashInfoCard, loadSystemInfoCard]) void load().catch(() => undefined);
}
