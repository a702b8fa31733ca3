// The system-proxy privilege dialog's request, held outside the tree so any code can raise it.
import type { IKestrin } from "../bindings/commands";

export type PrivilegeReason =
  | "sysproxyRefused"
  | "sysproxySidecarReady"
  | "tunNeedsService"
  | "serviceLocationRefused"
  | "serviceNotAutoStarted";

export type PrivilegeRequest = { reason: PrivilegeReason; restore?: Partial<IKestrin> };

let request: PrivilegeRequest | null = null;
const listeners = new Set<(r: PrivilegeRequest | null) => void>();

export function openPrivilegeDialog(next: PrivilegeRequest): void {
  request = next;
  for (const l of listeners) l(request);
}

export function clearPrivilegeDialog(): void {
  request = null;
  for (const l of listeners) l(request);
}

export function currentPrivilegeRequest(): PrivilegeRequest | null {
  return request;
}

export function subscribePrivilegeRequest(listener: (r: PrivilegeRequest | null) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
