#include "ipc/command_table.hpp"

#include <algorithm>

namespace ipc {
namespace {

constexpr auto P = CommandKind::Plain;
constexpr auto T = CommandKind::Task;

ArgumentEntry req(std::string_view name) { return {name, ArgRole::Required}; }
ArgumentEntry opt(std::string_view name) { return {name, ArgRole::Optional}; }
ArgumentEntry chan(std::string_view name) { return {name, ArgRole::Channel}; }

CommandEntry e(int position, std::string_view name, CommandKind kind, std::vector<ArgumentEntry> arguments = {},
               std::vector<std::string_view> shell_parameters = {}, std::string_view doc = {},
               bool declares_result = true) {
  return CommandEntry{position, name, kind, std::move(arguments), std::move(shell_parameters), doc, declares_result};
}

std::vector<CommandEntry> build_table() {
  const std::vector<std::string_view> state{"state"};
  const std::vector<std::string_view> app{"app_handle"};
  std::vector<CommandEntry> t = {
      e(1, "get_system_info", P, {}, state),
      e(2, "get_app_uptime", P, {}, state, " 获取应用的运行时间（毫秒）"),
      e(3, "export_diagnostic_info", P, {}, {"app_handle", "state"}),
      e(4, "probe_listener", T, {req("request")}),
      e(5, "save_proxy_ports", T, {req("settings")}),
      e(6, "get_sys_proxy", T),
      e(7, "get_auto_proxy", T),
      e(8, "get_embedded_server_port", P),
      e(9, "open_app_dir", T),
      e(10, "open_logs_dir", T),
      e(11, "open_core_dir", T),
      e(12, "get_network_interfaces", P),
      e(13, "get_system_hostname", P),
      e(14, "restart_app", T),
      e(15, "install_update", T, {req("version"), chan("on_event")}, app),
      e(16, "cancel_update_download", P, {}, {}, {}, false),
      e(17, "restart_core", T),
      e(18, "upgrade_clash_core", T, {req("force")}, {},
        " Replaces the managed core binary atomically instead of letting mihomo overwrite itself."),
      e(19, "get_runtime_state", T, {}, {},
        " Returns one coherent core/service snapshot instead of independently refreshed state."),
      e(20, "get_pending_failures", T),
      e(21, "get_sidecar_failure", P),
      e(22, "entry_lightweight_mode", T),
      e(23, "install_service", T),
      e(24, "uninstall_service", T),
      e(25, "reinstall_service", T),
      e(26, "repair_service", T),
      e(27, "continue_with_sidecar", T),
      e(28, "sync_runtime_providers", P, {}, {}, {}, false),
      e(29, "get_clash_info", T),
      e(30, "patch_clash_config", T, {req("payload")}),
      e(31, "patch_clash_mode", T, {req("payload")}),
      e(32, "get_clash_mode", T, {}, {},
        " Reads the saved mode without depending on strict mihomo `/configs` deserialization."),
      e(33, "change_clash_core", T, {req("clash_core")}),
      e(34, "get_runtime_config", T),
      e(35, "get_proxy_view", T),
      e(36, "get_runtime_yaml", T),
      e(37, "get_runtime_logs", T),
      e(38, "get_runtime_proxy_chain_config", T, {req("proxy_chain_exit_node")}),
      e(39, "update_proxy_chain_config_in_runtime", T, {opt("proxy_chain_config")}),
      e(40, "invoke_uwp_tool", T),
      e(41, "copy_clash_env", T),
      e(42, "record_selected_node", T, {req("group_name"), req("node")}, {},
        " Merges one selection pair into fresh backend state to avoid stale-list overwrites."),
      e(43, "switch_proxy_node", T, {req("group_name"), req("proxy_name"), req("unfix")}),
      e(44, "save_dns_config", T, {req("dns_config")}),
      e(45, "apply_dns_config", T, {req("apply")}),
      e(46, "set_dns_override", T, {req("profile_uid"), req("enabled"), opt("confirmation")}),
      e(47, "take_dns_override_notice", P),
      e(48, "take_service_fallback_notice", P),
      e(49, "get_core_startup_error", P),
      e(50, "take_service_repair_notice", P),
      e(51, "take_service_owner_notice", P),
      e(52, "take_discarded_keys_notice", P),
      e(53, "get_dns_config_content", T),
      e(54, "validate_dns_config", T),
      e(55, "get_clash_logs", T),
      e(56, "get_kestrin_config", T, {}, {}, " 获取Kestrin配置"),
      e(57, "patch_kestrin_config", T, {req("payload")}, {}, " 修改Kestrin配置"),
      e(58, "test_delay", T, {req("url")}),
      e(59, "get_app_dir", P),
      e(60, "copy_icon_file", T, {req("path"), req("icon_info")}),
      e(61, "download_icon_cache", T, {req("url"), req("name")}),
      e(62, "open_devtools", P, {}, app, {}, false),
      e(63, "exit_app", T, {}, {}, {}, false),
      e(64, "get_network_interfaces_info", P),
      e(65, "get_profiles", T),
      e(66, "enhance_profiles", T),
      e(67, "patch_profiles_config", T, {req("profiles")}),
      e(68, "view_profile", T, {req("index")}),
      e(69, "patch_profile", T, {req("index"), req("profile")}),
      e(70, "create_profile", T, {req("item"), opt("file_data")}),
      e(71, "import_profile", T, {req("url"), opt("option")}),
      e(72, "reorder_profile", T, {req("active_id"), req("over_id")}),
      e(73, "update_profile", T, {req("index"), opt("option")}),
      e(74, "delete_profile", T, {req("index")}),
      e(75, "read_profile_file", T, {req("index")}),
      e(76, "save_profile_file", T, {req("index"), opt("file_data")}, {}, " 保存profiles的配置"),
      e(77, "get_next_update_time", T, {req("uid")}),
      e(78, "create_local_backup", T),
      e(79, "list_local_backup", T),
      e(80, "delete_local_backup", T, {req("filename")}),
      e(81, "restore_local_backup", T, {req("filename")}),
      e(82, "import_local_backup", T, {req("source")}),
      e(83, "export_local_backup", T, {req("filename"), req("destination")}),
      e(84, "create_webdav_backup", T),
      e(85, "save_webdav_config", T, {req("url"), req("username"), req("password")}),
      e(86, "list_webdav_backup", T),
      e(87, "delete_webdav_backup", T, {req("filename")}),
      e(88, "restore_webdav_backup", T, {req("filename")}),
      e(89, "get_unlock_items", P),
      e(90, "check_media_unlock", T, {chan("on_complete")}),
      e(91, "check_media_unlock_item", T, {req("name")}),
      e(92, "get_runtime_summary", T),
      e(93, "get_current_node_view", T, {opt("group"), opt("open"), opt("known")}),
      e(94, "get_proxy_view_if_changed", T, {opt("known")}),
  };
  return t;
}

}  // namespace

std::span<const CommandEntry> command_table() {
  static const std::vector<CommandEntry> table = build_table();
  return table;
}

const CommandEntry* find_command(std::string_view name) {
  const auto table = command_table();
  auto found = std::find_if(table.begin(), table.end(), [&](const CommandEntry& e) { return e.name == name; });
  return found == table.end() ? nullptr : &*found;
}

}  // namespace ipc
