/*
 * Builds the tables that tie the members of four settings records to the keys they have in stored
 * text. An entry pairs a pointer to member with its key and, where needed, with options for
 * documentation, for a missing key or for leaving a value out on writing. The record layer gets
 * the tables through the record_table functions, so the tables hold the mapping while the values
 * stay in the record objects. The three WebDAV entries also name SensitiveText as their codec,
 * which puts decryption and encryption into the path between file and record.
 */
#include "config/kestrin/kestrin.hpp"
#include "config/kestrin/sensitive_text.hpp"
#include "record/record.hpp"

namespace {

using record::field;
using record::Missing;
using record::Write;

// Shared by the three tables whose records belong to this module path; ProfileDnsSettings gives
// its own path instead.
constexpr std::string_view kModule = "app_lib::config::kestrin";
// Sets the write policy alone and leaves the other options at their defaults. An entry that also
// needs a doc text cannot use this constant and has to spell the policy out, as "hotkeys" does.
constexpr record::FieldOptions kOmitted{.write = Write::OmitAbsent};

}  // namespace

// The key is a string apart from the member pointer, so renaming a C++ member leaves existing
// settings readable, while changing the string makes a stored value under the old key go
// unrecognised. Keep both halves of an entry in step: a pointer to the wrong member of the same
// type still compiles.
const record::Table<IKestrinTheme>& IKestrinTheme::record_table() {
  using T = IKestrinTheme;
  // A function-local static is built on the first call, once even when several threads arrive
  // together. Callers share this one object by reference, and no table depends on the
  // initialisation order of other source files.
  static const record::Table<T> table{
      {.name = "IKestrinTheme", .module_path = kModule, .defaults = true},
      {field<&T::primary_color>("primary_color"), field<&T::secondary_color>("secondary_color"),
       field<&T::primary_text>("primary_text"), field<&T::secondary_text>("secondary_text"),
       field<&T::info_color>("info_color"), field<&T::error_color>("error_color"),
       field<&T::warning_color>("warning_color"), field<&T::success_color>("success_color"),
       field<&T::font_family>("font_family"), field<&T::css_injection>("css_injection")}};
  return table;
}

// All four entries use the default options, so nothing here asks for an unset value to be left out
// on writing.
const record::Table<IKestrinTestItem>& IKestrinTestItem::record_table() {
  using T = IKestrinTestItem;
  static const record::Table<T> table{
      {.name = "IKestrinTestItem", .module_path = kModule, .defaults = true},
      {field<&T::uid>("uid"), field<&T::name>("name"), field<&T::icon>("icon"), field<&T::url>("url")}};
  return table;
}

// Unlike the other three records, this one does not set .defaults for the record as a whole.
// Tolerance for a missing key is therefore requested per field, and only "confirmation" requests
// it.
const record::Table<ProfileDnsSettings>& ProfileDnsSettings::record_table() {
  using T = ProfileDnsSettings;
  // "confirmation" combines two options that belong together: Write::OmitAbsent leaves an unset
  // value out of the output, and Missing::Default lets a later read accept the text without that
  // key. With the first option alone, a record written here might not read back.
  static const record::Table<T> table{
      {.name = "ProfileDnsSettings", .module_path = "app_lib::config::dns"},
      {field<&T::enabled>("enabled"),
       field<&T::confirmation>("confirmation", {.missing = Missing::Default, .write = Write::OmitAbsent})}};
  return table;
}

// A new setting needs its member in the record and an entry here; a member without an entry is not
// part of the mapping. A value for fresh installations belongs in default_template, not in this
// table.
const record::Table<IKestrin>& IKestrin::record_table() {
  using K = IKestrin;
  using encrypt::SensitiveText;
  // The entries follow a few write policies. Those with kOmitted, and "hotkeys", leave the key out
  // while the value is unset; "profile_dns_settings" uses OmitEmpty. The WebDAV entries need both
  // kOmitted and SensitiveText: the first keeps unset values away from write_sensitive_field,
  // which is meant for set ones, and the second sends the text through the encryption calls.
  // Without the codec argument a WebDAV text would be written by the ordinary codec, in clear.
  static const record::Table<K> table{
      {.name = "IKestrin", .module_path = kModule, .doc = {" ### `kestrin.yaml` schema"}, .defaults = true},
      {field<&K::app_log_level>("app_log_level", {.doc = " silent | error | warn | info | debug | trace"}),
       field<&K::app_log_max_size>("app_log_max_size", {.doc = " Maximum size of one application log file, in KiB"}),
       field<&K::app_log_max_count>("app_log_max_count"),
       field<&K::language>("language"),
       field<&K::theme_mode>("theme_mode", {.doc = " light | dark | system"}),
       field<&K::tray_event>("tray_event"),
       field<&K::env_type>("env_type"),
       field<&K::start_page>("start_page"),
       field<&K::startup_script>("startup_script"),
       field<&K::traffic_graph>("traffic_graph"),
       field<&K::enable_memory_usage>("enable_memory_usage", {.doc = " Show the core's memory use"}),
       field<&K::enable_group_icon>("enable_group_icon", kOmitted),
       field<&K::pause_render_traffic_stats_on_blur>("pause_render_traffic_stats_on_blur"),
       field<&K::common_tray_icon>("common_tray_icon", kOmitted),
       field<&K::menu_icon>("menu_icon", kOmitted),
       field<&K::menu_order>("menu_order", kOmitted),
       field<&K::proxy_group_tools_position>("proxy_group_tools_position", kOmitted),
       field<&K::notice_position>("notice_position", kOmitted),
       field<&K::collapse_navbar>("collapse_navbar"),
       field<&K::sysproxy_tray_icon>("sysproxy_tray_icon"),
       field<&K::tun_tray_icon>("tun_tray_icon"),
       field<&K::enable_tun_mode>("enable_tun_mode"),
       field<&K::enable_auto_launch>("enable_auto_launch"),
       field<&K::enable_silent_start>("enable_silent_start"),
       field<&K::enable_system_proxy>("enable_system_proxy"),
       field<&K::enable_proxy_guard>("enable_proxy_guard"),
       field<&K::enable_bypass_check>("enable_bypass_check"),
       field<&K::enable_dns_settings>("enable_dns_settings",
                                      {.doc = " DNS override for profiles without an entry in profile_dns_settings"}),
       field<&K::profile_dns_settings>("profile_dns_settings", {.write = Write::OmitEmpty}),
       field<&K::use_default_bypass>("use_default_bypass"),
       field<&K::system_proxy_bypass>("system_proxy_bypass"),
       field<&K::proxy_guard_duration>("proxy_guard_duration"),
       field<&K::proxy_auto_config>("proxy_auto_config"),
       field<&K::pac_file_content>("pac_file_content"),
       field<&K::proxy_host>("proxy_host"),
       field<&K::theme_setting>("theme_setting"),
       field<&K::web_ui_list>("web_ui_list"),
       field<&K::clash_core>("clash_core", kOmitted),
       field<&K::hotkeys>("hotkeys", {.write = Write::OmitAbsent,
                                      .doc = " Hotkey bindings: a hotkey function name and a key joined by a comma"}),
       field<&K::enable_global_hotkey>("enable_global_hotkey"),
       field<&K::home_cards>("home_cards"),
       field<&K::auto_close_connection>("auto_close_connection"),
       field<&K::auto_switch_selector_group>("auto_switch_selector_group"),
       field<&K::auto_check_update>("auto_check_update"),
       field<&K::default_latency_test>("default_latency_test"),
       field<&K::default_latency_timeout>("default_latency_timeout"),
       field<&K::enable_auto_delay_detection>("enable_auto_delay_detection"),
       field<&K::auto_delay_detection_interval_minutes>("auto_delay_detection_interval_minutes",
                                                        {.doc = " Interval of the periodic delay test, in minutes"}),
       field<&K::enable_builtin_enhanced>("enable_builtin_enhanced"),
       field<&K::proxy_layout_column>("proxy_layout_column"),
       field<&K::test_list>("test_list"),
       field<&K::auto_log_clean>(
           "auto_log_clean",
           {.doc = " Age limit of old log files: 0 none, 1 one day, 2 seven days, 3 thirty days, 4 ninety days"}),
       field<&K::enable_auto_backup_schedule>("enable_auto_backup_schedule"),
       field<&K::auto_backup_interval_hours>("auto_backup_interval_hours",
                                             {.doc = " Interval of scheduled backups, in hours"}),
       field<&K::auto_backup_on_change>("auto_backup_on_change"),
       field<&K::kestrin_mixed_port>("kestrin_mixed_port"),
       field<&K::kestrin_socks_port>("kestrin_socks_port"),
       field<&K::kestrin_socks_enabled>("kestrin_socks_enabled"),
       field<&K::kestrin_port>("kestrin_port"),
       field<&K::kestrin_http_enabled>("kestrin_http_enabled"),
       field<&K::webdav_url, SensitiveText>("webdav_url", kOmitted),
       field<&K::webdav_username, SensitiveText>("webdav_username", kOmitted),
       field<&K::webdav_password, SensitiveText>("webdav_password", kOmitted),
       field<&K::tray_proxy_groups_display_mode>("tray_proxy_groups_display_mode", kOmitted),
       field<&K::tray_inline_outbound_modes>("tray_inline_outbound_modes"),
       field<&K::enable_auto_light_weight_mode>("enable_auto_light_weight_mode"),
       field<&K::auto_light_weight_minutes>(
           "auto_light_weight_minutes", {.doc = " Delay before lightweight mode is entered automatically, in minutes"}),
       field<&K::enable_hover_jump_navigator>("enable_hover_jump_navigator"),
       field<&K::hover_jump_navigator_delay>("hover_jump_navigator_delay",
                                             {.doc = " Delay of the navigator jump, in milliseconds"}),
       field<&K::enable_external_controller>("enable_external_controller")}};
  return table;
}
