#pragma once

// Small records shaped like the client's own, for the table tests.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "record/record.hpp"

namespace sample {

enum class LogLevel { Debug, Info, Warning, Error, Silent };
const record::EnumSpec<LogLevel>& record_enum(LogLevel);

enum class ClashMode { Rule, Global, Direct };
const record::EnumSpec<ClashMode>& record_enum(ClashMode);

enum class TunStackKind { Mixed, GVisor, System };
const record::EnumSpec<TunStackKind>& record_enum(TunStackKind);
using TunStack = record::OpenEnum<TunStackKind>;

struct ProfileDnsSettings {
  bool enabled = false;
  std::optional<TriStr> confirmation;
  static const record::Table<ProfileDnsSettings>& record_table();
};

struct Theme {
  std::optional<TriStr> primary_color;
  std::optional<TriStr> font_family;
  static const record::Table<Theme>& record_table();
};

struct TestItem {
  std::optional<TriStr> uid;
  std::optional<TriStr> url;
  static const record::Table<TestItem>& record_table();
};

// A settings record: every field optional, missing fields take defaults.
struct Settings {
  std::optional<TriStr> app_log_level;
  std::optional<std::uint64_t> app_log_max_size;
  std::optional<json::Usize> app_log_max_count;
  std::optional<bool> enable_tun_mode;
  std::optional<std::vector<TriStr>> menu_order;
  std::map<TriStr, ProfileDnsSettings> profile_dns_settings;
  std::optional<Theme> theme_setting;
  std::optional<json::JsonValue> home_cards;
  std::optional<std::int16_t> default_latency_timeout;
  std::optional<std::uint8_t> proxy_layout_column;
  std::optional<std::vector<TestItem>> test_list;
  std::optional<std::int32_t> auto_log_clean;
  std::optional<std::uint16_t> kestrin_mixed_port;
  std::optional<std::uint16_t> kestrin_port;
  static const record::Table<Settings>& record_table();
};

struct PrfExtra {
  std::uint64_t upload = 0;
  std::uint64_t download = 0;
  std::uint64_t total = 0;
  std::uint64_t expire = 0;
  static const record::Table<PrfExtra>& record_table();
};

struct DelayHistory {
  std::string time;
  std::uint16_t delay = 0;
  static const record::Table<DelayHistory>& record_table();
};

struct Extra {
  bool alive = false;
  std::vector<DelayHistory> history;
  static const record::Table<Extra>& record_table();
};

enum class ProxyTypeKind { Direct, Reject, Selector, URLTest };
const record::EnumSpec<ProxyTypeKind>& record_enum(ProxyTypeKind);
using ProxyType = record::OpenEnum<ProxyTypeKind>;

// A core reply record: renamed keys, optional members left out when absent,
// and every member it does not know kept and written back.
struct Proxy {
  std::optional<std::vector<std::string>> all;
  std::optional<bool> hidden;
  std::optional<std::string> now;
  bool alive = false;
  std::vector<DelayHistory> history;
  std::map<std::string, Extra> extra;
  std::string name;
  ProxyType type;
  std::string dialer_proxy;
  std::int32_t routing_mark = 0;
  json::JsonObject members;
  static const record::Table<Proxy>& record_table();
};

struct Proxies {
  std::map<std::string, Proxy> proxies;
  static const record::Table<Proxies>& record_table();
};

struct TunConfig {
  bool enable = false;
  TunStack stack;
  std::optional<std::uint32_t> mtu;
  std::optional<std::int64_t> udp_timeout;
  std::int64_t file_descriptor = 0;
  std::optional<std::vector<std::string>> authentication;
  LogLevel log_level = LogLevel::Info;
  ClashMode mode = ClashMode::Rule;
  json::JsonObject members;
  static const record::Table<TunConfig>& record_table();
};

// The service's reply envelope: every key required except data; the array
// form must hold every position.
template <class T>
struct Response {
  std::uint16_t code = 0;
  std::string message;
  std::optional<T> data;
  static const record::Table<Response>& record_table() {
    static const record::Table<Response> table{
        {.name = "Response"},
        {record::field<&Response::code>("code"), record::field<&Response::message>("message"),
         record::field<&Response::data>("data")}};
    return table;
  }
};

}  // namespace sample
