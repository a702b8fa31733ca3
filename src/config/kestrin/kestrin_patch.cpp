#include "config/kestrin/kestrin.hpp"

namespace {

template <auto... Members>
void copy_set_fields(IKestrin& record, const IKestrin& patch) {
  ((patch.*Members ? void(record.*Members = patch.*Members) : void()), ...);
}

}  // namespace

void IKestrin::patch_config(IKestrin& record, const IKestrin& patch) {
  using K = IKestrin;
  copy_set_fields<
      &K::app_log_level, &K::app_log_max_size, &K::app_log_max_count, &K::language, &K::theme_mode, &K::tray_event,
      &K::env_type, &K::start_page, &K::startup_script, &K::traffic_graph, &K::enable_memory_usage,
      &K::enable_group_icon, &K::pause_render_traffic_stats_on_blur, &K::menu_icon, &K::menu_order,
      &K::proxy_group_tools_position, &K::notice_position, &K::collapse_navbar, &K::common_tray_icon,
      &K::sysproxy_tray_icon, &K::tun_tray_icon, &K::enable_tun_mode, &K::enable_auto_launch, &K::enable_silent_start,
      &K::enable_hover_jump_navigator, &K::hover_jump_navigator_delay, &K::kestrin_mixed_port, &K::kestrin_socks_port,
      &K::kestrin_socks_enabled, &K::kestrin_port, &K::kestrin_http_enabled, &K::enable_system_proxy,
      &K::enable_proxy_guard, &K::enable_bypass_check, &K::use_default_bypass, &K::system_proxy_bypass,
      &K::proxy_guard_duration, &K::proxy_auto_config, &K::pac_file_content, &K::proxy_host, &K::theme_setting,
      &K::web_ui_list, &K::clash_core, &K::hotkeys, &K::enable_global_hotkey, &K::auto_close_connection,
      &K::auto_switch_selector_group, &K::auto_check_update, &K::default_latency_test, &K::default_latency_timeout,
      &K::enable_auto_delay_detection, &K::auto_delay_detection_interval_minutes, &K::enable_builtin_enhanced,
      &K::proxy_layout_column, &K::test_list, &K::auto_log_clean, &K::enable_auto_backup_schedule,
      &K::auto_backup_interval_hours, &K::auto_backup_on_change, &K::webdav_url, &K::webdav_username,
      &K::webdav_password, &K::tray_proxy_groups_display_mode, &K::tray_inline_outbound_modes,
      &K::enable_auto_light_weight_mode, &K::auto_light_weight_minutes, &K::enable_dns_settings, &K::home_cards,
      &K::enable_external_controller>(record, patch);
  // The name picks the executable the client runs: an unknown one from the
  // front end selects the default core.
  if (patch.clash_core && !is_known_clash_core(patch.clash_core->view())) {
    record.clash_core = TriStr(kDefaultClashCore);
  }
}
