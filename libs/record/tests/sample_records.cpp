#include "sample_records.hpp"

namespace sample {

using record::field;
using record::Missing;
using record::Write;

const record::EnumSpec<LogLevel>& record_enum(LogLevel) {
  static const record::EnumSpec<LogLevel> spec{{.name = "LogLevel"},
                                               {{LogLevel::Debug, "DEBUG", {"debug"}},
                                                {LogLevel::Info, "INFO", {"info"}},
                                                {LogLevel::Warning, "WARNING", {"warning"}},
                                                {LogLevel::Error, "ERROR", {"error"}},
                                                {LogLevel::Silent, "SILENT", {"silent"}}}};
  return spec;
}

const record::EnumSpec<ClashMode>& record_enum(ClashMode) {
  static const record::EnumSpec<ClashMode> spec{
      {.name = "ClashMode", .doc = {" clash mode enum"}, .object_form = true},
      {{ClashMode::Rule, "rule"}, {ClashMode::Global, "global"}, {ClashMode::Direct, "direct"}}};
  return spec;
}

const record::EnumSpec<TunStackKind>& record_enum(TunStackKind) {
  static const record::EnumSpec<TunStackKind> spec{
      {.name = "TunStack", .doc = {" tun stack enum"}},
      {{TunStackKind::Mixed, "Mixed"}, {TunStackKind::GVisor, "gVisor"}, {TunStackKind::System, "System"}}};
  return spec;
}

const record::EnumSpec<ProxyTypeKind>& record_enum(ProxyTypeKind) {
  static const record::EnumSpec<ProxyTypeKind> spec{{.name = "ProxyType"},
                                                    {{ProxyTypeKind::Direct, "Direct"},
                                                     {ProxyTypeKind::Reject, "Reject"},
                                                     {ProxyTypeKind::Selector, "Selector"},
                                                     {ProxyTypeKind::URLTest, "URLTest"}}};
  return spec;
}

const record::Table<ProfileDnsSettings>& ProfileDnsSettings::record_table() {
  static const record::Table<ProfileDnsSettings> table{
      {.name = "ProfileDnsSettings", .module_path = "app_lib::config::dns"},
      {field<&ProfileDnsSettings::enabled>("enabled"),
       field<&ProfileDnsSettings::confirmation>("confirmation",
                                                {.missing = Missing::Default, .write = Write::OmitAbsent})}};
  return table;
}

const record::Table<Theme>& Theme::record_table() {
  static const record::Table<Theme> table{
      {.name = "IKestrinTheme", .module_path = "app_lib::config::kestrin", .defaults = true},
      {field<&Theme::primary_color>("primary_color"), field<&Theme::font_family>("font_family")}};
  return table;
}

const record::Table<TestItem>& TestItem::record_table() {
  static const record::Table<TestItem> table{
      {.name = "IKestrinTestItem", .module_path = "app_lib::config::kestrin", .defaults = true},
      {field<&TestItem::uid>("uid"), field<&TestItem::url>("url")}};
  return table;
}

const record::Table<Settings>& Settings::record_table() {
  static const record::Table<Settings> table{
      {.name = "IKestrin",
       .module_path = "app_lib::config::kestrin",
       .doc = {" ### `kestrin.yaml` schema"},
       .defaults = true},
      {field<&Settings::app_log_level>("app_log_level", {.doc = " silent | error | warn | info | debug | trace"}),
       field<&Settings::app_log_max_size>("app_log_max_size"), field<&Settings::app_log_max_count>("app_log_max_count"),
       field<&Settings::enable_tun_mode>("enable_tun_mode"),
       field<&Settings::menu_order>("menu_order", {.write = Write::OmitAbsent}),
       field<&Settings::profile_dns_settings>("profile_dns_settings", {.write = Write::OmitEmpty}),
       field<&Settings::theme_setting>("theme_setting"), field<&Settings::home_cards>("home_cards"),
       field<&Settings::default_latency_timeout>("default_latency_timeout"),
       field<&Settings::proxy_layout_column>("proxy_layout_column"), field<&Settings::test_list>("test_list"),
       field<&Settings::auto_log_clean>("auto_log_clean"), field<&Settings::kestrin_mixed_port>("kestrin_mixed_port"),
       field<&Settings::kestrin_port>("kestrin_port")}};
  return table;
}

const record::Table<PrfExtra>& PrfExtra::record_table() {
  static const record::Table<PrfExtra> table{
      {.name = "PrfExtra"},
      {field<&PrfExtra::upload>("upload"), field<&PrfExtra::download>("download"), field<&PrfExtra::total>("total"),
       field<&PrfExtra::expire>("expire")}};
  return table;
}

const record::Table<DelayHistory>& DelayHistory::record_table() {
  static const record::Table<DelayHistory> table{
      {.name = "DelayHistory", .defaults = true},
      {field<&DelayHistory::time>("time"), field<&DelayHistory::delay>("delay")}};
  return table;
}

const record::Table<Extra>& Extra::record_table() {
  static const record::Table<Extra> table{{.name = "Extra", .defaults = true},
                                          {field<&Extra::alive>("alive"), field<&Extra::history>("history")}};
  return table;
}

const record::Table<Proxy>& Proxy::record_table() {
  static const record::Table<Proxy> table{
      {.name = "Proxy", .defaults = true},
      {field<&Proxy::all>("all", {.write = Write::OmitAbsent}),
       field<&Proxy::hidden>("hidden", {.write = Write::OmitAbsent}),
       field<&Proxy::now>("now", {.write = Write::OmitAbsent}), field<&Proxy::alive>("alive"),
       field<&Proxy::history>("history"), field<&Proxy::extra>("extra"), field<&Proxy::name>("name"),
       field<&Proxy::type>("type"), field<&Proxy::dialer_proxy>("dialer-proxy", {.write_key = "dialerProxy"}),
       field<&Proxy::routing_mark>("routing-mark", {.write_key = "routingMark"})},
      record::catch_all<&Proxy::members>("members")};
  return table;
}

const record::Table<Proxies>& Proxies::record_table() {
  static const record::Table<Proxies> table{{.name = "Proxies", .doc = {" proxies"}, .defaults = true},
                                            {field<&Proxies::proxies>("proxies")}};
  return table;
}

const record::Table<TunConfig>& TunConfig::record_table() {
  static const record::Table<TunConfig> table{
      {.name = "TunConfig", .defaults = true},
      {field<&TunConfig::enable>("enable"), field<&TunConfig::stack>("stack"),
       field<&TunConfig::mtu>("mtu", {.write = Write::OmitAbsent}),
       field<&TunConfig::udp_timeout>("udp-timeout", {.write_key = "udpTimeout", .write = Write::OmitAbsent}),
       field<&TunConfig::file_descriptor>(
           "file-descriptor",
           {.write_key = "fileDescriptor",
            .declared = [](declare::TypeRegistry&) { return declare::primitive(declare::Primitive::I32); }}),
       field<&TunConfig::authentication>("authentication"),
       field<&TunConfig::log_level>("log-level", {.write_key = "logLevel"}), field<&TunConfig::mode>("mode")},
      record::catch_all<&TunConfig::members>("members")};
  return table;
}

}  // namespace sample
