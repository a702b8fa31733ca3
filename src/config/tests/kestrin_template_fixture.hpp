#pragma once

#include <string_view>

// kestrin.yaml as the client writes the default settings for an English
// system: header, blank line, keys in declaration order, unset fields as null
// except the ones left out while unset, the PAC script as a literal block.
inline constexpr std::string_view kKestrinTemplateFile = R"(# Tarnwell Config

app_log_level: null
app_log_max_size: 128
app_log_max_count: 8
language: en
theme_mode: system
tray_event: null
env_type: powershell
start_page: /
startup_script: null
traffic_graph: true
enable_memory_usage: true
enable_group_icon: true
pause_render_traffic_stats_on_blur: true
common_tray_icon: false
menu_icon: monochrome
notice_position: top-right
collapse_navbar: false
sysproxy_tray_icon: false
tun_tray_icon: false
enable_tun_mode: null
enable_auto_launch: false
enable_silent_start: false
enable_system_proxy: false
enable_proxy_guard: false
enable_bypass_check: true
enable_dns_settings: false
use_default_bypass: true
system_proxy_bypass: null
proxy_guard_duration: 30
proxy_auto_config: false
pac_file_content: |
  function FindProxyForURL(url, host) {
    return "PROXY 127.0.0.1:%mixed-port%; SOCKS5 127.0.0.1:%mixed-port%; DIRECT;";
  }
proxy_host: 127.0.0.1
theme_setting: null
web_ui_list: null
clash_core: kestrin-mihomo
enable_global_hotkey: true
home_cards: null
auto_close_connection: true
auto_switch_selector_group: true
auto_check_update: false
default_latency_test: null
default_latency_timeout: null
enable_auto_delay_detection: null
auto_delay_detection_interval_minutes: null
enable_builtin_enhanced: true
proxy_layout_column: null
test_list: null
auto_log_clean: 2
enable_auto_backup_schedule: false
auto_backup_interval_hours: 24
auto_backup_on_change: true
kestrin_mixed_port: 7897
kestrin_socks_port: 7898
kestrin_socks_enabled: false
kestrin_port: 7899
kestrin_http_enabled: false
tray_proxy_groups_display_mode: default
tray_inline_outbound_modes: false
enable_auto_light_weight_mode: false
auto_light_weight_minutes: 10
enable_hover_jump_navigator: true
hover_jump_navigator_delay: 280
enable_external_controller: false
)";
