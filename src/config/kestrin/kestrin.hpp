#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "json/codec.hpp"
#include "json/value.hpp"
#include "record/table.hpp"
#include "runtime/task.hpp"
#include "tristr/tristr.hpp"
#include "yaml/document.hpp"

// The application settings: one record, kept in kestrin.yaml and sent to the
// front end as JSON. Every field may be unset, which is distinct from an empty
// text, zero or false; readers fill in no defaults.

struct IKestrinTheme {
  std::optional<TriStr> primary_color;
  std::optional<TriStr> secondary_color;
  std::optional<TriStr> primary_text;
  std::optional<TriStr> secondary_text;
  std::optional<TriStr> info_color;
  std::optional<TriStr> error_color;
  std::optional<TriStr> warning_color;
  std::optional<TriStr> success_color;
  std::optional<TriStr> font_family;
  std::optional<TriStr> css_injection;

  static const record::Table<IKestrinTheme>& record_table();
  static Result<IKestrinTheme> deserialize_json(const json::JsonValue& value);
  static Result<IKestrinTheme> deserialize_yaml(const yaml::Node& node);
  bool operator==(const IKestrinTheme&) const = default;
};

struct IKestrinTestItem {
  std::optional<TriStr> uid;
  std::optional<TriStr> name;
  std::optional<TriStr> icon;
  std::optional<TriStr> url;

  static const record::Table<IKestrinTestItem>& record_table();
  static Result<IKestrinTestItem> deserialize_json(const json::JsonValue& value);
  static Result<IKestrinTestItem> deserialize_yaml(const yaml::Node& node);
  bool operator==(const IKestrinTestItem&) const = default;
};

// The DNS override choice of one profile.
struct ProfileDnsSettings {
  bool enabled = false;
  // The DNS settings digest the user confirmed when turning the override on.
  std::optional<TriStr> confirmation;

  static const record::Table<ProfileDnsSettings>& record_table();
  static Result<ProfileDnsSettings> deserialize_json(const json::JsonValue& value);
  static Result<ProfileDnsSettings> deserialize_yaml(const yaml::Node& node);
  bool operator==(const ProfileDnsSettings&) const = default;
};

enum class LogLevelFilter : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

struct IKestrin {
  static constexpr std::string_view kDraftLayerName = "app_lib::config::kestrin::IKestrin";
  static constexpr std::string_view kFileHeader = "# Tarnwell Config";
  static constexpr std::string_view kDefaultClashCore = "kestrin-mihomo";
  static constexpr std::string_view kAlphaClashCore = "kestrin-mihomo-alpha";
  // The PAC script served while the system proxy is in PAC mode; the server
  // puts the mixed port in place of %mixed-port%.
  static constexpr std::string_view kPacTemplate =
      "function FindProxyForURL(url, host) {\n"
      "  return \"PROXY 127.0.0.1:%mixed-port%; SOCKS5 127.0.0.1:%mixed-port%; DIRECT;\";\n"
      "}\n";

  std::optional<TriStr> app_log_level;
  std::optional<std::uint64_t> app_log_max_size;
  std::optional<json::Usize> app_log_max_count;
  std::optional<TriStr> language;
  std::optional<TriStr> theme_mode;
  std::optional<TriStr> tray_event;
  std::optional<TriStr> env_type;
  std::optional<TriStr> start_page;
  std::optional<TriStr> startup_script;
  std::optional<bool> traffic_graph;
  std::optional<bool> enable_memory_usage;
  std::optional<bool> enable_group_icon;
  std::optional<bool> pause_render_traffic_stats_on_blur;
  std::optional<bool> common_tray_icon;
  std::optional<TriStr> menu_icon;
  std::optional<std::vector<TriStr>> menu_order;
  std::optional<TriStr> proxy_group_tools_position;
  std::optional<TriStr> notice_position;
  std::optional<bool> collapse_navbar;
  std::optional<bool> sysproxy_tray_icon;
  std::optional<bool> tun_tray_icon;
  std::optional<bool> enable_tun_mode;
  std::optional<bool> enable_auto_launch;
  std::optional<bool> enable_silent_start;
  std::optional<bool> enable_system_proxy;
  std::optional<bool> enable_proxy_guard;
  std::optional<bool> enable_bypass_check;
  std::optional<bool> enable_dns_settings;
  std::map<TriStr, ProfileDnsSettings> profile_dns_settings;
  std::optional<bool> use_default_bypass;
  std::optional<TriStr> system_proxy_bypass;
  std::optional<std::uint64_t> proxy_guard_duration;
  std::optional<bool> proxy_auto_config;
  std::optional<TriStr> pac_file_content;
  std::optional<TriStr> proxy_host;
  std::optional<IKestrinTheme> theme_setting;
  std::optional<std::vector<TriStr>> web_ui_list;
  std::optional<TriStr> clash_core;
  std::optional<std::vector<TriStr>> hotkeys;
  std::optional<bool> enable_global_hotkey;
  std::optional<json::JsonValue> home_cards;
  std::optional<bool> auto_close_connection;
  std::optional<bool> auto_switch_selector_group;
  std::optional<bool> auto_check_update;
  std::optional<TriStr> default_latency_test;
  std::optional<std::int16_t> default_latency_timeout;
  std::optional<bool> enable_auto_delay_detection;
  std::optional<std::uint64_t> auto_delay_detection_interval_minutes;
  std::optional<bool> enable_builtin_enhanced;
  std::optional<std::uint8_t> proxy_layout_column;
  std::optional<std::vector<IKestrinTestItem>> test_list;
  std::optional<std::int32_t> auto_log_clean;
  std::optional<bool> enable_auto_backup_schedule;
  std::optional<std::uint64_t> auto_backup_interval_hours;
  std::optional<bool> auto_backup_on_change;
  std::optional<std::uint16_t> kestrin_mixed_port;
  std::optional<std::uint16_t> kestrin_socks_port;
  std::optional<bool> kestrin_socks_enabled;
  std::optional<std::uint16_t> kestrin_port;
  std::optional<bool> kestrin_http_enabled;
  // Plain text here and in JSON; encrypted inside kestrin.yaml.
  std::optional<TriStr> webdav_url;
  std::optional<TriStr> webdav_username;
  std::optional<TriStr> webdav_password;
  std::optional<TriStr> tray_proxy_groups_display_mode;
  std::optional<bool> tray_inline_outbound_modes;
  std::optional<bool> enable_auto_light_weight_mode;
  std::optional<std::uint64_t> auto_light_weight_minutes;
  std::optional<bool> enable_hover_jump_navigator;
  std::optional<std::uint64_t> hover_jump_navigator_delay;
  std::optional<bool> enable_external_controller;

  bool operator==(const IKestrin&) const = default;

  static const record::Table<IKestrin>& record_table();

  // The default record of a fresh installation; the language follows the
  // user's preferred interface languages, read on every call.
  static IKestrin default_template();

  // The settings the holder starts with: kestrin.yaml as read, or the default
  // record when it is missing or cannot be read (logged). Never writes.
  static runtime::Task<IKestrin> load();
  // Writes the record to kestrin.yaml ("# Tarnwell Config" header, WebDAV
  // fields encrypted); nothing is written when encoding fails, or while the
  // file is kept as it is (config::is_kept_as_is, logged; not a failure).
  static runtime::Task<Status> save_file(const IKestrin& record);

  // One kestrin.yaml text; decrypts the WebDAV fields inside the encryption
  // scope. Fails on a repeated key, a value of the wrong kind, more or fewer
  // than one document, and so on.
  static Result<IKestrin> from_yaml_text(std::string_view text);
  static Result<IKestrin> deserialize_yaml(const yaml::Node& node);
  // The YAML text of the record, without header; fails only when a WebDAV
  // field cannot be encrypted.
  static Result<std::string> to_yaml_text(const IKestrin& record);

  // A settings patch from the front end: keys visited in ascending order,
  // null as absent, WebDAV fields as sent.
  static Result<IKestrin> deserialize_json(const json::JsonValue& value);
  // The compact JSON object for the front end (WebDAV fields plain).
  static std::string to_json_text(const IKestrin& record);

  // Every field set in the patch replaces the record's field as a whole;
  // profile_dns_settings is never patched.
  static void patch_config(IKestrin& record, const IKestrin& patch);

  static LogLevelFilter get_log_level(const IKestrin& record);
  // clash_core when it names one of the two known cores, else the default.
  static std::string_view clash_core_or_default(const IKestrin& record);
  static bool is_known_clash_core(std::string_view name);
};
