/*
 * Supplies the settings of a fresh installation and turns two free-text settings, the log level
 * and the core name, into values the program can act on. Both readers accept a record with the
 * field unset or holding unknown text and fall back to a fixed choice, so callers have no error to
 * handle.
 */
#include <algorithm>
#include <array>

#include "config/kestrin/kestrin.hpp"
#include "config/kestrin/ui_language.hpp"
#include "platform/ui_languages.hpp"

namespace {

// Changes ASCII letters only, whatever the C locale: 'W' is 87 and becomes 119, 'w'. Bytes of
// multi-byte UTF-8 characters pass unchanged.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

}  // namespace

// Members not assigned here keep the state of a default-constructed record.
IKestrin IKestrin::default_template() {
  IKestrin k;
  k.app_log_max_size = 128;
  k.app_log_max_count = json::Usize(8);
  // Asks the platform at call time, so two machines can get different templates.
  k.language = TriStr(kestrin::language_for(platform::preferred_ui_languages()));
  k.theme_mode = TriStr("system");
  k.env_type = TriStr("powershell");
  k.start_page = TriStr("/");
  k.traffic_graph = true;
  k.enable_memory_usage = true;
  k.enable_group_icon = true;
  k.pause_render_traffic_stats_on_blur = true;
  k.common_tray_icon = false;
  k.menu_icon = TriStr("monochrome");
  k.notice_position = TriStr("top-right");
  k.collapse_navbar = false;
  k.sysproxy_tray_icon = false;
  k.tun_tray_icon = false;
  k.enable_auto_launch = false;
  k.enable_silent_start = false;
  k.enable_system_proxy = false;
  k.enable_proxy_guard = false;
  k.enable_bypass_check = true;
  k.enable_dns_settings = false;
  k.use_default_bypass = true;
  k.proxy_guard_duration = 30;
  k.proxy_auto_config = false;
  k.pac_file_content = TriStr(kPacTemplate);
  k.proxy_host = TriStr("127.0.0.1");
  k.clash_core = TriStr(kDefaultClashCore);
  k.enable_global_hotkey = true;
  k.auto_close_connection = true;
  k.auto_switch_selector_group = true;
  k.auto_check_update = false;
  k.enable_builtin_enhanced = true;
  // Choice 2 of the table's list: files older than seven days.
  k.auto_log_clean = 2;
  k.enable_auto_backup_schedule = false;
  k.auto_backup_interval_hours = 24;
  k.auto_backup_on_change = true;
  k.kestrin_mixed_port = 7897;
  k.kestrin_socks_port = 7898;
  k.kestrin_socks_enabled = false;
  k.kestrin_port = 7899;
  k.kestrin_http_enabled = false;
  k.tray_proxy_groups_display_mode = TriStr("default");
  k.tray_inline_outbound_modes = false;
  k.enable_auto_light_weight_mode = false;
  k.auto_light_weight_minutes = 10;
  k.enable_hover_jump_navigator = true;
  k.hover_jump_navigator_delay = 280;
  k.enable_external_controller = false;
  return k;
}

// Matching ignores ASCII case, so "WARN" gives Warn. The text "info" has no branch of its own: it
// reaches the last return together with unknown texts.
LogLevelFilter IKestrin::get_log_level(const IKestrin& record) {
  if (!record.app_log_level) return LogLevelFilter::Info;
  const std::string level = lower(record.app_log_level->view());
  if (level == "silent") return LogLevelFilter::Off;
  if (level == "error") return LogLevelFilter::Error;
  if (level == "warn") return LogLevelFilter::Warn;
  if (level == "debug") return LogLevelFilter::Debug;
  if (level == "trace") return LogLevelFilter::Trace;
  return LogLevelFilter::Info;
}

bool IKestrin::is_known_clash_core(std::string_view name) {
  return name == kDefaultClashCore || name == kAlphaClashCore;
}

// The name picks the executable the client runs, so only the two shipped
// cores are ever taken from the settings.
std::string_view IKestrin::clash_core_or_default(const IKestrin& record) {
  // The result can point into the record's own text, so the record must outlive it.
  if (record.clash_core && is_known_clash_core(record.clash_core->view())) return record.clash_core->view();
  return kDefaultClashCore;
}
