// The client's commands as the pages call them: the generated bindings plus
// the few adjustments the front end makes around their arguments and results.
// Commands the registry does not generate yet are invoked by name here, typed
// with the generated records.
import dayjs from "dayjs";

import {
  commands,
  type IKestrin,
  type IProfiles,
  type PrfOption,
  type ProfileCreate,
  type ProxyViewV1,
  type ValidationOutcome,
} from "../bindings/commands";
import { invoke } from "./transport";

export type ClashLogEntry = { time: string; type: string; payload: string };

export function checkProxyViewSchema(view: { schemaVersion: number }): void {
  if (view.schemaVersion !== 1) throw new Error(`Unsupported proxy view schema: ${view.schemaVersion}`);
}

export async function getProxyView(): Promise<ProxyViewV1> {
  const view = await commands.getProxyView();
  checkProxyViewSchema(view);
  return view;
}

export function isValidOutcome(outcome: ValidationOutcome): boolean {
  return outcome.status === "valid";
}

export async function enhanceProfiles(): Promise<boolean | ValidationOutcome> {
  const outcome = await commands.enhanceProfiles();
  // A busy answer reaches the single-flight runner as it is.
  return outcome.status === "busy" ? outcome : isValidOutcome(outcome);
}

export const getProfiles = (): Promise<IProfiles> => commands.getProfiles();

export function createProfile(
  item: Partial<ProfileCreate> & { type: string | null },
  fileData?: string | null,
): Promise<null> {
  const sent: ProfileCreate = {
    type: item.type,
    name: item.name ?? null,
    desc: item.desc ?? null,
    url: item.type === "remote" ? (item.url ?? null) : null,
    option: item.option ?? null,
  };
  return commands.createProfile(sent, fileData ?? null);
}

export function importProfile(url: string, option?: PrfOption | null): Promise<null> {
  return commands.importProfile(url, option ?? ({ with_proxy: true } as PrfOption));
}

export type ChainSaveOutcome =
  | { status: "valid" }
  | { status: "invalid"; message: string }
  | { status: "skipped"; reason: string };

export function checkChainSave(outcome: ChainSaveOutcome): void {
  if (outcome.status === "invalid") throw new Error(outcome.message);
  if (outcome.status === "skipped") throw new Error(`Proxy chain validation skipped: ${outcome.reason}`);
}

export async function updateProxyChainConfigInRuntime(proxyChainConfig: unknown): Promise<void> {
  const outcome = await invoke<ChainSaveOutcome>("update_proxy_chain_config_in_runtime", {
    proxyChainConfig: proxyChainConfig ?? null,
  });
  checkChainSave(outcome);
}

const KEYED_LINE = /time="([^"]*)"\s+level=(\S+)\s+msg="(.*)"/;

// A core log line: time="...", level=..., msg="..." or "<time> <type> <payload>".
export function parseLogLine(line: string): ClashLogEntry | undefined {
  const keyed = KEYED_LINE.exec(line);
  if (keyed) {
    const time = dayjs(keyed[1]);
    return {
      time: time.isValid() ? time.format("MM-DD HH:mm:ss") : keyed[1],
      type: keyed[2],
      payload: keyed[3],
    };
  }
  const parts = line.trim().split(" ");
  if (parts.length < 3 || parts[0] === "" || parts[1] === "") return undefined;
  return { time: parts[0], type: parts[1], payload: parts.slice(2).join(" ") };
}

export function parseLogLines(lines: readonly string[]): ClashLogEntry[] {
  return lines.map(parseLogLine).filter((entry): entry is ClashLogEntry => entry !== undefined);
}

export async function getClashLogs(): Promise<ClashLogEntry[]> {
  return parseLogLines(await invoke<string[]>("get_clash_logs"));
}

export const getKestrinConfig = (): Promise<IKestrin> => invoke<IKestrin>("get_kestrin_config");

export const patchKestrinConfig = (payload: Partial<IKestrin>): Promise<null> =>
  invoke<null>("patch_kestrin_config", { payload });

export type CommandFailure = { code?: string; detail: string; operation?: string };

export function isCommandFailure(value: unknown): value is CommandFailure {
  return (
    typeof value === "object" &&
    value !== null &&
    typeof (value as CommandFailure).detail === "string" &&
    (!("code" in value) || typeof (value as CommandFailure).code === "string")
  );
}

export { commands };

// Declared by the client with the service commands, which the registry does not generate yet.
export type ServiceInstallOutcome = { status: "installed" } | { status: "sidecar"; reason: string };

export const installService = () => invoke<ServiceInstallOutcome>("install_service");
export const repairService = () => invoke<ServiceInstallOutcome>("repair_service");
export const reinstallService = () => invoke<ServiceInstallOutcome>("reinstall_service");
export const continueWithSidecar = () => invoke<null>("continue_with_sidecar");
export const restartCore = () => invoke<null>("restart_core");

// Declared by the client with the core-settings, proxy and profile commands,
// which the registry does not generate yet.
export type SystemProxyState = { enable: boolean; server: string; bypass: string };
export type AutoProxyState = { enable: boolean; url: string };
export type SystemInfo = { system_name: string; system_version: string; is_admin?: boolean };

export const switchProxyNode = (groupName: string, proxyName: string, unfix: boolean) =>
  invoke<null>("switch_proxy_node", { groupName, proxyName, unfix });
export const recordSelectedNode = (groupName: string, node: string) => invoke<null>("record_selected_node", { groupName, node });
export const patchClashMode = (payload: string) => invoke<null>("patch_clash_mode", { payload });
export const updateProfile = (index: string, option?: PrfOption | null) => invoke<null>("update_profile", { index, option: option ?? null });
export const uninstallService = () => invoke<null>("uninstall_service");
export const getSysProxy = () => invoke<SystemProxyState>("get_sys_proxy");
export const getAutoProxy = () => invoke<AutoProxyState>("get_auto_proxy");
export const getAppUptime = () => invoke<number>("get_app_uptime");
export const getSystemInfo = () => invoke<SystemInfo>("get_system_info");
export const entryLightweightMode = () => invoke<null>("entry_lightweight_mode");
export const openLogsDir = () => invoke<null>("open_logs_dir");
export const downloadIconCache = (url: string, name: string) => invoke<string>("download_icon_cache", { url, name });

export const updateProxyProvider = (providerName: string) => invoke<null>("plugin:mihomo|update_proxy_provider", { providerName });
export const updateRuleProvider = (providerName: string) => invoke<null>("plugin:mihomo|update_rule_provider", { providerName });
export const closeAllConnections = () => invoke<null>("plugin:mihomo|close_all_connections");
export const getCoreVersion = () => invoke<{ meta: boolean; version: string }>("plugin:mihomo|get_version");
