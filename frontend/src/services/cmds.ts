// The client's commands as the pages call them: the generated bindings plus
// the few adjustments the front end makes around their arguments and results.
// Commands the registry does not generate yet are invoked by name here, typed
// with the generated records.
import dayjs from "dayjs";

import {
  commands,
  type IconInfo,
  type IKestrin,
  type IProfiles,
  type PrfOption,
  type ProfileCreate,
  type ProxyViewIfChanged,
  type ProxyViewV1,
  type ValidationOutcome,
  type YamlMapping,
} from "../bindings/commands";
import { Channel, invoke } from "./transport";

export type ClashLogEntry = { time: string; type: string; payload: string };

export function checkProxyViewSchema(view: { schemaVersion: number }): void {
  if (view.schemaVersion !== 1) throw new Error(`Unsupported proxy view schema: ${view.schemaVersion}`);
}

// A poll of a view of tens of megabytes at tens of thousands of nodes names
// the fingerprint of the view it holds for the same question and, while the
// client answers it unchanged, gives back that very object: nothing is sent,
// parsed or drawn again.
function fingerprintedReader<Q>(ask: (question: Q, known: string | null) => Promise<ProxyViewIfChanged>): (question: Q) => Promise<ProxyViewV1> {
  let held: { question: Q; fingerprint: string; view: ProxyViewV1 } | undefined;
  return async (question) => {
    const sent = held?.question === question ? held : undefined;
    const answer = await ask(question, sent?.fingerprint ?? null);
    if (answer.view === null) {
      if (sent?.fingerprint === answer.fingerprint) return sent.view;
      throw new Error(`The proxy view ${answer.fingerprint} came without its records`);
    }
    checkProxyViewSchema(answer.view);
    held = { question, fingerprint: answer.fingerprint, view: answer.view };
    return answer.view;
  };
}

// The proxies page's poll of the whole view.
export function proxyViewReader(): () => Promise<ProxyViewV1> {
  const read = fingerprintedReader<null>((_, known) => commands.getProxyViewIfChanged(known));
  return () => read(null);
}

// The home card's poll of one group's chain, each level with its current member alone.
export function currentNodeReader(): (group: string | null) => Promise<ProxyViewV1> {
  return fingerprintedReader<string | null>((group, known) => commands.getCurrentNodeView(group, null, known));
}

// The chain again with every member of the level `open`, read as its selector opens.
export async function readOpenLevel(group: string | null, open: string): Promise<ProxyViewV1> {
  const answer = await commands.getCurrentNodeView(group, open, null);
  if (answer.view === null) throw new Error(`The proxy view ${answer.fingerprint} came without its records`);
  checkProxyViewSchema(answer.view);
  return answer.view;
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

// Declared by the client with the core-settings commands, which the registry does not generate yet.
export type ProxyPortToggle = { enabled: boolean; port: number };
export type ProxyPortSettings = { mixedPort: number; socks: ProxyPortToggle; http: ProxyPortToggle; redir: ProxyPortToggle; tproxy: ProxyPortToggle };
export type SaveProxyPortsOutcome = { status: "saved" } | { status: "conflict"; port: number; transport: "tcp" | "udp" };
export type DnsOverrideOutcome = { status: "applied" } | { status: "confirmation_required"; source: string };

export const saveProxyPorts = (settings: ProxyPortSettings) => invoke<SaveProxyPortsOutcome>("save_proxy_ports", { settings });
export const setDnsOverride = (profileUid: string, enabled: boolean, confirmation: string | null) =>
  invoke<DnsOverrideOutcome>("set_dns_override", { profileUid, enabled, confirmation });
export const getDnsConfigContent = () => invoke<string | null>("get_dns_config_content");
export const saveDnsConfig = (dnsConfig: YamlMapping) => invoke<null>("save_dns_config", { dnsConfig });
export const validateDnsConfig = () => invoke<ValidationOutcome>("validate_dns_config");
export const applyDnsConfig = (apply: boolean) => invoke<null>("apply_dns_config", { apply });
export const invokeUwpTool = () => invoke<null>("invoke_uwp_tool");
export const updateGeo = () => invoke<null>("plugin:mihomo|update_geo");

// Declared by the client with the application and backup commands, which the registry does not generate yet.
export type LocalBackupFile = { filename: string; path: string; last_modified: string; content_length: number };
export type WebDavFile = { href: string; last_modified: string };

export const openAppDir = () => invoke<null>("open_app_dir");
export const openCoreDir = () => invoke<null>("open_core_dir");
export const getAppDir = () => invoke<string>("get_app_dir");
export const openDevtools = () => invoke<null>("open_devtools");
export const exitApp = () => invoke<null>("exit_app");
export const restartApp = () => invoke<null>("restart_app");
export const exportDiagnosticInfo = () => invoke<null>("export_diagnostic_info");

// The stamp of a custom tray icon's current copy, kept by the page.
export const iconStampKey = (name: string) => `icon_${name}_update_time`;

// Copies the picked picture as the icon `name`, replacing the copy of the
// kept stamp. The new stamp is kept once the copy exists: a failed copy
// leaves the old one as the copy to replace next time.
export async function copyIconFile(path: string, name: string): Promise<string> {
  const iconInfo: IconInfo = { name, previous_t: localStorage.getItem(iconStampKey(name)) ?? "", current_t: String(Date.now()) };
  const copied = await commands.copyIconFile(path, iconInfo);
  localStorage.setItem(iconStampKey(name), iconInfo.current_t);
  return copied as string;
}
export const createLocalBackup = () => invoke<null>("create_local_backup");
export const listLocalBackup = () => invoke<LocalBackupFile[]>("list_local_backup");
export const deleteLocalBackup = (filename: string) => invoke<null>("delete_local_backup", { filename });
export const restoreLocalBackup = (filename: string) => invoke<null>("restore_local_backup", { filename });
export const importLocalBackup = (source: string) => invoke<string>("import_local_backup", { source });
export const exportLocalBackup = (filename: string, destination: string) => invoke<null>("export_local_backup", { filename, destination });
export const createWebdavBackup = () => invoke<null>("create_webdav_backup");
export const listWebdavBackup = () => invoke<WebDavFile[]>("list_webdav_backup");
export const deleteWebdavBackup = (filename: string) => invoke<null>("delete_webdav_backup", { filename });
export const restoreWebdavBackup = (filename: string) => invoke<null>("restore_webdav_backup", { filename });
export const saveWebdavConfig = (url: string, username: string, password: string) => invoke<null>("save_webdav_config", { url, username, password });

// Declared by the client with the streaming checks, which the registry does not generate yet.
export type UnlockItem = { name: string; status: string; region: string | null; check_time: string | null };

export const getUnlockItems = () => invoke<UnlockItem[]>("get_unlock_items");
export const checkMediaUnlock = (onComplete: Channel<UnlockItem>) => invoke<UnlockItem[]>("check_media_unlock", { onComplete });
export const checkMediaUnlockItem = (name: string) => invoke<UnlockItem>("check_media_unlock_item", { name });

export const closeConnection = (connectionId: string) => invoke<null>("plugin:mihomo|close_connection", { connectionId });
