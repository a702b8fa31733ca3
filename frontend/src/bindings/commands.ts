// Generated from the command and type registry; do not edit.

import { invoke, Channel } from "../services/transport";

/**
 * ### `kestrin.yaml` schema
 */
export type IKestrin = { app_log_level: string | null, app_log_max_size: number | null, app_log_max_count: number | null, language: string | null, theme_mode: string | null, tray_event: string | null, env_type: string | null, start_page: string | null, startup_script: string | null, traffic_graph: boolean | null, enable_memory_usage: boolean | null, enable_group_icon?: boolean, pause_render_traffic_stats_on_blur: boolean | null, common_tray_icon?: boolean, menu_icon?: string, menu_order?: Array<string>, proxy_group_tools_position?: string, notice_position?: string, collapse_navbar: boolean | null, sysproxy_tray_icon: boolean | null, tun_tray_icon: boolean | null, enable_tun_mode: boolean | null, enable_auto_launch: boolean | null, enable_silent_start: boolean | null, enable_system_proxy: boolean | null, enable_proxy_guard: boolean | null, enable_bypass_check: boolean | null, enable_dns_settings: boolean | null, profile_dns_settings?: { [key in string]: ProfileDnsSettings }, use_default_bypass: boolean | null, system_proxy_bypass: string | null, proxy_guard_duration: number | null, proxy_auto_config: boolean | null, pac_file_content: string | null, proxy_host: string | null, theme_setting: IKestrinTheme | null, web_ui_list: Array<string> | null, clash_core?: string, hotkeys?: Array<string>, enable_global_hotkey: boolean | null, home_cards: JsonValue | null, auto_close_connection: boolean | null, auto_switch_selector_group: boolean | null, auto_check_update: boolean | null, default_latency_test: string | null, default_latency_timeout: number | null, enable_auto_delay_detection: boolean | null, auto_delay_detection_interval_minutes: number | null, enable_builtin_enhanced: boolean | null, proxy_layout_column: number | null, test_list: Array<IKestrinTestItem> | null, auto_log_clean: number | null, enable_auto_backup_schedule: boolean | null, auto_backup_interval_hours: number | null, auto_backup_on_change: boolean | null, kestrin_mixed_port: number | null, kestrin_socks_port: number | null, kestrin_socks_enabled: boolean | null, kestrin_port: number | null, kestrin_http_enabled: boolean | null, webdav_url?: string, webdav_username?: string, webdav_password?: string, tray_proxy_groups_display_mode?: string, tray_inline_outbound_modes: boolean | null, enable_auto_light_weight_mode: boolean | null, auto_light_weight_minutes: number | null, enable_hover_jump_navigator: boolean | null, hover_jump_navigator_delay: number | null, enable_external_controller: boolean | null, tray_icon: string | null, kestrin_redir_port: number | null, kestrin_redir_enabled: boolean | null, kestrin_tproxy_port: number | null, kestrin_tproxy_enabled: boolean | null, enable_tray_speed: boolean | null, };

export type ProfileDnsSettings = { enabled: boolean, confirmation?: string, };

export type IKestrinTheme = { primary_color: string | null, secondary_color: string | null, primary_text: string | null, secondary_text: string | null, info_color: string | null, error_color: string | null, warning_color: string | null, success_color: string | null, font_family: string | null, css_injection: string | null, };

export type JsonValue = number | string | boolean | Array<JsonValue> | { [key in string]: JsonValue } | null;

export type IKestrinTestItem = { uid: string | null, name: string | null, icon: string | null, url: string | null, };

export type PlatformKestrinFields = { tray_icon: string | null, kestrin_redir_port: number | null, kestrin_redir_enabled: boolean | null, kestrin_tproxy_port: number | null, kestrin_tproxy_enabled: boolean | null, enable_tray_speed: boolean | null, };

export type SystemInfo = { system_name: string, system_version: string, };

export type String = string;

export type Result<T, E> = { "Ok": T } | { "Err": E };

export type ListenerProbe = { address: string, transports: Array<ListenerTransport>, };

export type ListenerTransport = "tcp" | "udp";

export type ListenerProbeOutcome = { "status": "available" } | { "status": "conflict", port: number, transport: ListenerTransport, } | { "status": "invalid", message: string, } | { "status": "indeterminate", message: string, };

/**
 * Structured command failure returned to the frontend.
 */
export type CommandFailure = { code?: string, detail: string, operation?: FailedOperation, };

/**
 * Operation associated with a pending failure.
 */
export type FailedOperation = "systemProxyEnable" | "systemProxyDisable" | "systemProxyRestore" | "systemProxyGuard";

export type ProxyPortSettings = { mixedPort: number, socks: ToggleableProxyPort, http: ToggleableProxyPort, redir: ToggleableProxyPort, tproxy: ToggleableProxyPort, };

export type ToggleableProxyPort = { enabled: boolean, port: number, };

export type SaveProxyPortsOutcome = { "status": "saved" } | { "status": "conflict", port: number, transport: ListenerTransport, };

export type SystemProxy = { enable: boolean, server: string, bypass: string, };

export type AutoProxy = { enable: boolean, url: string, };

/**
 * Same wire shape as the updater plugin's JS `DownloadEvent`, plus `Installing` when the
 * install starts.
 */
export type DownloadEvent = { "event": "Started", "data": { contentLength: number | null, } } | { "event": "Progress", "data": { chunkLength: number, } } | { "event": "Finished" } | { "event": "Installing" };

export type InstallUpdateOutcome = "installed" | "cancelled" | "update_changed";

export type CoreUpgradeReport = { upgraded: boolean, };

export type RunStateView = { mode: RunningMode, service: ServiceHealthKind, serviceUnavailableReason: string | null, pendingAction: PendingAction | null, sidecarAllowed: boolean, isAdmin: boolean, opInFlight: boolean, serviceUsable: boolean, tunCapable: boolean, serviceNeedsAttention: boolean, };

export type RunningMode = "Service" | "Sidecar" | "NotRunning";

export type ServiceHealthKind = "unknown" | "ready" | "notInstalled" | "versionMismatch" | "unavailable";

export type PendingAction = "install" | "uninstall" | "reinstall" | "forceReinstall";

/**
 * Latest unresolved failure for one stable code.
 */
export type PendingFailure = { code: string, detail: string, operation: FailedOperation, sequence: number, };

/**
 * A removal has a revision too, so a delayed read cannot restore a resolved failure.
 */
export type SidecarFailureSnapshot = { revision: number, detail: string | null, };

export type ServiceInstallOutcome = { "status": "installed" } | { "status": "sidecar", reason: string, };

export type ClashInfo = { mixed_port: number, socks_port: number, port: number, server: string, secret: string | null, };

export type YamlMapping = { [key in string]: JsonValue };

export type ProxyViewV1 = { schemaVersion: number, orderSource: ProxyViewOrderSource, providerState: ProxyViewProviderState, global: ProxyGroupView | null, direct: string | null, groups: Array<ProxyGroupView>, records: { [key in string]: ProxyNodeView }, standalone: Array<string>, providers: Array<ProxyProviderView>, };

export type ProxyViewOrderSource = "runtime" | "fallback";

export type ProxyViewProviderState = "ready" | "unavailable";

export type ProxyGroupView = { name: string, type: string, now?: string, fixed?: string, hidden?: boolean, icon?: string, testUrl?: string, history: Array<DelayHistory>, members: Array<ProxyMemberRef>, udp: boolean, xudp: boolean, tfo: boolean, mptcp: boolean, smux: boolean, };

export type DelayHistory = { time: string, delay: number, };

export type ProxyCapabilities = { udp: boolean, xudp: boolean, tfo: boolean, mptcp: boolean, smux: boolean, };

export type ProxyMemberRef = { "kind": "group", name: string, } | { "kind": "node", name: string, recordId: string, } | { "kind": "unresolved", name: string, reason: ProxyMemberUnresolvedReason, };

export type ProxyMemberUnresolvedReason = "missing" | "ambiguous" | "provider-unavailable";

export type ProxyNodeView = { recordId: string, name: string, type: string, history: Array<DelayHistory>, id?: string, hidden?: boolean, icon?: string, testUrl?: string, source: ProxyNodeSource, udp: boolean, xudp: boolean, tfo: boolean, mptcp: boolean, smux: boolean, };

export type ProxyNodeSource = { "kind": "core", proxyName: string, } | { "kind": "provider", providerName: string, proxyName: string, };

export type ProxyProviderView = { name: string, vehicleType: ProxyProviderVehicleType, updatedAt?: string, subscriptionInfo?: ProxySubscriptionInfo, proxyRecordIds: Array<string>, };

export type ProxyProviderVehicleType = "HTTP" | "File" | "Inline";

export type ProxySubscriptionInfo = { upload: number, download: number, total: number, expire: number, };

export type RuntimeLogs = { [key in String]: Array<[String, String]> };

export type ValidationOutcome = { "status": "valid" } | { "status": "invalid", kind: ValidationErrorKind, message: string, } | { "status": "skipped", reason: ValidationSkipReason, } | { "status": "busy" };

export type ValidationErrorKind = "fileMissing" | "fileRead" | "yamlSyntax" | "yamlMapping" | "scriptSyntax" | "scriptMissingMain" | "coreRejected" | "processTerminated" | "timeout";

export type ValidationSkipReason = "exiting" | "debounced";

export type DnsOverrideOutcome = { "status": "applied" } | { "status": "confirmation_required", source: string, };

export type ServiceFallbackNotice = { "kind": "unavailable" } | { "kind": "coreRejected", reason: string, } | { "kind": "notAutoStarted" };

/**
 * Why the Core is not running, kept until a Core starts again.
 */
export type CoreFailure = { "kind": "startFailed", "detail": string } | { "kind": "serviceCoreStopped", "detail": string };

export type IconInfo = { name: string, previous_t: string, current_t: string, };

export type NetworkInterfaceView = { name: String, addr: Array<InterfaceAddress>, mac_addr: String | null, };

export type InterfaceAddress = { "V4": IpAddress } | { "V6": IpAddress };

export type IpAddress = { ip: String, };

/**
 * Define the `profiles.yaml` schema
 */
export type IProfiles = { current: string | null, items: Array<PrfItem> | null, };

export type PrfItem = { uid: string | null, type: string | null, name: string | null, file: string | null, desc?: string, url?: string, selected?: Array<PrfSelected>, extra?: PrfExtra, updated: number | null, option?: PrfOption, home?: string, };

export type PrfSelected = { name: string | null, now: string | null, };

export type PrfExtra = { upload: number, download: number, total: number, expire: number, };

export type PrfOption = { user_agent?: string, with_proxy?: boolean, self_proxy?: boolean, update_interval?: number, timeout_seconds?: number, danger_accept_invalid_certs?: boolean, allow_auto_update?: boolean, merge: string | null, script: string | null, rules: string | null, proxies: string | null, groups: string | null, };

export type ProfileSelection = { current: string | null, };

export type ProfilePatch = { type: string | null, name: string | null, desc: string | null, file: string | null, url: string | null, selected: Array<PrfSelected> | null, extra: PrfExtra | null, updated: number | null, option: PrfOption | null, };

export type ProfileCreate = { type: string | null, name: string | null, desc: string | null, url: string | null, option: PrfOption | null, };

export type LocalBackupFile = { filename: string, path: string, last_modified: string, content_length: number, };

export type WebDavFile = { href: string, last_modified: string, };

export type UnlockItem = { name: string, status: string, region: string | null, check_time: string | null, };

export type RuntimeSummary = { mode: JsonValue, "mixed-port": JsonValue, authentication: JsonValue, proxyNames: Array<String>, };

export type ProxyViewIfChanged = { fingerprint: String, view: ProxyViewV1 | null, };

export type KestrinEventPayloads = { "kestrin://refresh-clash-config": null, "kestrin://refresh-kestrin-config": null, "kestrin://refresh-profiles": null, "kestrin://refresh-proxy-config": null, "kestrin://notice-message": [NoticeStatus, String], "profile-changed": String, "kestrin://timer-updated": String, "profile-update-started": ProfileUpdatePayload, "profile-update-completed": ProfileUpdatePayload, "kestrin://run-state-changed": RunStateView, "kestrin://pending-failures-changed": null, };

export type ProfileUpdatePayload = { uid: string, };

export type NoticeStatus = "import_sub_url::ok" | "import_sub_url::error" | "set_config::error" | "core_start::error" | "service_core::repair_required" | "service_core::app_data_not_owned" | "service_core::sidecar_fallback" | "dns_override::auto_disabled" | "enhance::discarded_keys" | "tun_mode::auto_disabled" | "tun_mode::auto_disable_failed" | "app_restart::core_stop_failed" | "app_quit::core_stop_failed" | "update_with_clash_proxy" | "update_failed_even_with_clash" | "reactivate_profiles::error" | "update_failed" | "config_validate::boot_error" | "config_validate::error" | "config_validate::process_terminated" | "config_validate::script_error" | "config_validate::script_syntax_error" | "config_validate::script_missing_main" | "config_validate::file_not_found" | "config_validate::yaml_syntax_error" | "config_validate::yaml_read_error" | "config_validate::yaml_mapping_error" | "config_validate::merge_syntax_error" | "config_validate::merge_mapping_error" | "config_core::change_success" | "config_core::change_error" | "mixed_port::fallback" | "mixed_port::fallback_error";

export const commands = {
  getSystemInfo(): Promise<SystemInfo> {
    return invoke("get_system_info");
  },
  /**
   * 获取应用的运行时间（毫秒）
   */
  getAppUptime(): Promise<number> {
    return invoke("get_app_uptime");
  },
  exportDiagnosticInfo(): Promise<null> {
    return invoke("export_diagnostic_info");
  },
  probeListener(request: ListenerProbe): Promise<ListenerProbeOutcome> {
    return invoke("probe_listener", { request });
  },
  saveProxyPorts(settings: ProxyPortSettings): Promise<SaveProxyPortsOutcome> {
    return invoke("save_proxy_ports", { settings });
  },
  getSysProxy(): Promise<SystemProxy> {
    return invoke("get_sys_proxy");
  },
  getAutoProxy(): Promise<AutoProxy> {
    return invoke("get_auto_proxy");
  },
  getEmbeddedServerPort(): Promise<number> {
    return invoke("get_embedded_server_port");
  },
  openAppDir(): Promise<null> {
    return invoke("open_app_dir");
  },
  openLogsDir(): Promise<null> {
    return invoke("open_logs_dir");
  },
  openCoreDir(): Promise<null> {
    return invoke("open_core_dir");
  },
  getNetworkInterfaces(): Promise<Array<String>> {
    return invoke("get_network_interfaces");
  },
  getSystemHostname(): Promise<String> {
    return invoke("get_system_hostname");
  },
  restartApp(): Promise<null> {
    return invoke("restart_app");
  },
  installUpdate(version: String, onEvent: Channel<DownloadEvent>): Promise<InstallUpdateOutcome> {
    return invoke("install_update", { version, onEvent });
  },
  cancelUpdateDownload(): Promise<null> {
    return invoke("cancel_update_download");
  },
  restartCore(): Promise<null> {
    return invoke("restart_core");
  },
  /**
   * Replaces the managed core binary atomically instead of letting mihomo overwrite itself.
   */
  upgradeClashCore(force: boolean): Promise<CoreUpgradeReport> {
    return invoke("upgrade_clash_core", { force });
  },
  /**
   * Returns one coherent core/service snapshot instead of independently refreshed state.
   */
  getRuntimeState(): Promise<RunStateView> {
    return invoke("get_runtime_state");
  },
  getPendingFailures(): Promise<Array<PendingFailure>> {
    return invoke("get_pending_failures");
  },
  getSidecarFailure(): Promise<SidecarFailureSnapshot> {
    return invoke("get_sidecar_failure");
  },
  entryLightweightMode(): Promise<null> {
    return invoke("entry_lightweight_mode");
  },
  installService(): Promise<ServiceInstallOutcome> {
    return invoke("install_service");
  },
  uninstallService(): Promise<null> {
    return invoke("uninstall_service");
  },
  reinstallService(): Promise<ServiceInstallOutcome> {
    return invoke("reinstall_service");
  },
  repairService(): Promise<ServiceInstallOutcome> {
    return invoke("repair_service");
  },
  continueWithSidecar(): Promise<null> {
    return invoke("continue_with_sidecar");
  },
  syncRuntimeProviders(): Promise<null> {
    return invoke("sync_runtime_providers");
  },
  getClashInfo(): Promise<ClashInfo> {
    return invoke("get_clash_info");
  },
  patchClashConfig(payload: YamlMapping): Promise<null> {
    return invoke("patch_clash_config", { payload });
  },
  patchClashMode(payload: String): Promise<null> {
    return invoke("patch_clash_mode", { payload });
  },
  /**
   * Reads the saved mode without depending on strict mihomo `/configs` deserialization.
   */
  getClashMode(): Promise<String | null> {
    return invoke("get_clash_mode");
  },
  changeClashCore(clashCore: String): Promise<null> {
    return invoke("change_clash_core", { clashCore });
  },
  getRuntimeConfig(): Promise<YamlMapping | null> {
    return invoke("get_runtime_config");
  },
  getProxyView(): Promise<ProxyViewV1> {
    return invoke("get_proxy_view");
  },
  getRuntimeYaml(): Promise<String> {
    return invoke("get_runtime_yaml");
  },
  getRuntimeLogs(): Promise<RuntimeLogs> {
    return invoke("get_runtime_logs");
  },
  getRuntimeProxyChainConfig(proxyChainExitNode: String): Promise<String> {
    return invoke("get_runtime_proxy_chain_config", { proxyChainExitNode });
  },
  updateProxyChainConfigInRuntime(proxyChainConfig: JsonValue | null): Promise<ValidationOutcome> {
    return invoke("update_proxy_chain_config_in_runtime", { proxyChainConfig });
  },
  invokeUwpTool(): Promise<null> {
    return invoke("invoke_uwp_tool");
  },
  copyClashEnv(): Promise<null> {
    return invoke("copy_clash_env");
  },
  /**
   * Merges one selection pair into fresh backend state to avoid stale-list overwrites.
   */
  recordSelectedNode(groupName: String, node: String): Promise<null> {
    return invoke("record_selected_node", { groupName, node });
  },
  switchProxyNode(groupName: String, proxyName: String, unfix: boolean): Promise<null> {
    return invoke("switch_proxy_node", { groupName, proxyName, unfix });
  },
  saveDnsConfig(dnsConfig: YamlMapping): Promise<null> {
    return invoke("save_dns_config", { dnsConfig });
  },
  applyDnsConfig(apply: boolean): Promise<null> {
    return invoke("apply_dns_config", { apply });
  },
  setDnsOverride(profileUid: String, enabled: boolean, confirmation: String | null): Promise<DnsOverrideOutcome> {
    return invoke("set_dns_override", { profileUid, enabled, confirmation });
  },
  takeDnsOverrideNotice(): Promise<boolean> {
    return invoke("take_dns_override_notice");
  },
  takeServiceFallbackNotice(): Promise<ServiceFallbackNotice | null> {
    return invoke("take_service_fallback_notice");
  },
  getCoreStartupError(): Promise<CoreFailure | null> {
    return invoke("get_core_startup_error");
  },
  takeServiceRepairNotice(): Promise<boolean> {
    return invoke("take_service_repair_notice");
  },
  takeServiceOwnerNotice(): Promise<String | null> {
    return invoke("take_service_owner_notice");
  },
  takeDiscardedKeysNotice(): Promise<String | null> {
    return invoke("take_discarded_keys_notice");
  },
  getDnsConfigContent(): Promise<String | null> {
    return invoke("get_dns_config_content");
  },
  validateDnsConfig(): Promise<ValidationOutcome> {
    return invoke("validate_dns_config");
  },
  getClashLogs(): Promise<Array<String>> {
    return invoke("get_clash_logs");
  },
  /**
   * 获取Kestrin配置
   */
  getKestrinConfig(): Promise<IKestrin> {
    return invoke("get_kestrin_config");
  },
  /**
   * 修改Kestrin配置
   */
  patchKestrinConfig(payload: IKestrin): Promise<null> {
    return invoke("patch_kestrin_config", { payload });
  },
  testDelay(url: String): Promise<number> {
    return invoke("test_delay", { url });
  },
  copyIconFile(path: String, iconInfo: IconInfo): Promise<String> {
    return invoke("copy_icon_file", { path, iconInfo });
  },
  downloadIconCache(url: String, name: String): Promise<String> {
    return invoke("download_icon_cache", { url, name });
  },
  exitApp(): Promise<null> {
    return invoke("exit_app");
  },
  getNetworkInterfacesInfo(): Promise<Array<NetworkInterfaceView>> {
    return invoke("get_network_interfaces_info");
  },
  getProfiles(): Promise<IProfiles> {
    return invoke("get_profiles");
  },
  enhanceProfiles(): Promise<ValidationOutcome> {
    return invoke("enhance_profiles");
  },
  patchProfilesConfig(profiles: ProfileSelection): Promise<ValidationOutcome> {
    return invoke("patch_profiles_config", { profiles });
  },
  viewProfile(index: String): Promise<null> {
    return invoke("view_profile", { index });
  },
  patchProfile(index: String, profile: ProfilePatch): Promise<null> {
    return invoke("patch_profile", { index, profile });
  },
  createProfile(item: ProfileCreate, fileData: String | null): Promise<null> {
    return invoke("create_profile", { item, fileData });
  },
  importProfile(url: String, option: PrfOption | null): Promise<null> {
    return invoke("import_profile", { url, option });
  },
  reorderProfile(activeId: String, overId: String): Promise<null> {
    return invoke("reorder_profile", { activeId, overId });
  },
  updateProfile(index: String, option: PrfOption | null): Promise<null> {
    return invoke("update_profile", { index, option });
  },
  deleteProfile(index: String): Promise<null> {
    return invoke("delete_profile", { index });
  },
  readProfileFile(index: String): Promise<String> {
    return invoke("read_profile_file", { index });
  },
  /**
   * 保存profiles的配置
   */
  saveProfileFile(index: String, fileData: String | null): Promise<ValidationOutcome> {
    return invoke("save_profile_file", { index, fileData });
  },
  getNextUpdateTime(uid: String): Promise<number | null> {
    return invoke("get_next_update_time", { uid });
  },
  createLocalBackup(): Promise<null> {
    return invoke("create_local_backup");
  },
  listLocalBackup(): Promise<Array<LocalBackupFile>> {
    return invoke("list_local_backup");
  },
  deleteLocalBackup(filename: String): Promise<null> {
    return invoke("delete_local_backup", { filename });
  },
  restoreLocalBackup(filename: String): Promise<null> {
    return invoke("restore_local_backup", { filename });
  },
  importLocalBackup(source: String): Promise<String> {
    return invoke("import_local_backup", { source });
  },
  exportLocalBackup(filename: String, destination: String): Promise<null> {
    return invoke("export_local_backup", { filename, destination });
  },
  createWebdavBackup(): Promise<null> {
    return invoke("create_webdav_backup");
  },
  saveWebdavConfig(url: String, username: String, password: String): Promise<null> {
    return invoke("save_webdav_config", { url, username, password });
  },
  listWebdavBackup(): Promise<Array<WebDavFile>> {
    return invoke("list_webdav_backup");
  },
  deleteWebdavBackup(filename: String): Promise<null> {
    return invoke("delete_webdav_backup", { filename });
  },
  restoreWebdavBackup(filename: String): Promise<null> {
    return invoke("restore_webdav_backup", { filename });
  },
  getUnlockItems(): Promise<Array<UnlockItem>> {
    return invoke("get_unlock_items");
  },
  checkMediaUnlock(onComplete: Channel<UnlockItem>): Promise<Array<UnlockItem>> {
    return invoke("check_media_unlock", { onComplete });
  },
  checkMediaUnlockItem(name: String): Promise<UnlockItem> {
    return invoke("check_media_unlock_item", { name });
  },
  getRuntimeSummary(): Promise<RuntimeSummary | null> {
    return invoke("get_runtime_summary");
  },
  getCurrentNodeView(group: String | null, open: String | null, known: String | null): Promise<ProxyViewIfChanged> {
    return invoke("get_current_node_view", { group, open, known });
  },
  getProxyViewIfChanged(known: String | null): Promise<ProxyViewIfChanged> {
    return invoke("get_proxy_view_if_changed", { known });
  },
};
