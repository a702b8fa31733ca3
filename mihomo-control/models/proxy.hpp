#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mihomo-control/models/enums.hpp"
#include "mihomo-control/models/extra_members.hpp"
#include "mihomo-control/models/record_table.hpp"

namespace mihomo {

// One delay measurement; `time` is kept exactly as the core writes it.
struct DelayHistory {
  std::string time;
  std::uint16_t delay = 0;
};

// A proxy's delay state for one test URL.
struct Extra {
  bool alive = false;
  std::vector<DelayHistory> history;
};

// One proxy or proxy group.
struct Proxy {
  std::optional<std::vector<std::string>> all;
  std::optional<std::string> expected_status;
  std::optional<std::string> fixed;
  std::optional<bool> hidden;
  std::optional<std::string> icon;
  std::optional<std::string> now;
  std::optional<std::string> test_url;
  std::optional<std::string> id;
  bool alive = false;
  std::vector<DelayHistory> history;
  std::map<std::string, Extra, std::less<>> extra;
  std::string name;
  bool udp = false;
  bool uot = false;
  ProxyType type;
  bool xudp = false;
  bool tfo = false;
  bool mptcp = false;
  bool smux = false;
  std::string interface;
  std::string dialer_proxy;
  std::int32_t routing_mark = 0;
  std::string provider_name;
  ExtraMembers extra_members;
};

// All proxy groups in the core's order (GET /group).
struct Groups {
  std::vector<Proxy> proxies;
};

// All proxies and groups by name (GET /proxies).
struct Proxies {
  std::map<std::string, Proxy, std::less<>> proxies;
};

// The result of one delay test; a timed-out test carries no delay and reads 0.
struct ProxyDelay {
  std::uint32_t delay = 0;
};

// Tables: core keys first, front-end keys where they differ.

template <>
struct RecordTable<DelayHistory> {
  static constexpr std::string_view kName = "DelayHistory";
  static constexpr auto kFields =
      std::make_tuple(field<&DelayHistory::time>("time"), field<&DelayHistory::delay>("delay"));
};

template <>
struct RecordTable<Extra> {
  static constexpr std::string_view kName = "Extra";
  static constexpr auto kFields =
      std::make_tuple(field<&Extra::alive>("alive"), field<&Extra::history>("history"));
};

template <>
struct RecordTable<Proxy> {
  static constexpr std::string_view kName = "Proxy";
  static constexpr auto kExtraMembers = &Proxy::extra_members;
  static constexpr auto kFields = std::make_tuple(
      field<&Proxy::all>("all", Absent::kSkipped),
      field<&Proxy::expected_status>("expectedStatus", Absent::kSkipped),
      field<&Proxy::fixed>("fixed", Absent::kSkipped),
      field<&Proxy::hidden>("hidden", Absent::kSkipped),
      field<&Proxy::icon>("icon", Absent::kSkipped), field<&Proxy::now>("now", Absent::kSkipped),
      field<&Proxy::test_url>("testUrl", Absent::kSkipped),
      field<&Proxy::id>("id", Absent::kSkipped), field<&Proxy::alive>("alive"),
      field<&Proxy::history>("history"), field<&Proxy::extra>("extra"), field<&Proxy::name>("name"),
      field<&Proxy::udp>("udp"), field<&Proxy::uot>("uot"), field<&Proxy::type>("type"),
      field<&Proxy::xudp>("xudp"), field<&Proxy::tfo>("tfo"), field<&Proxy::mptcp>("mptcp"),
      field<&Proxy::smux>("smux"), field<&Proxy::interface>("interface"),
      renamed<&Proxy::dialer_proxy>("dialer-proxy", "dialerProxy"),
      renamed<&Proxy::routing_mark>("routing-mark", "routingMark"),
      renamed<&Proxy::provider_name>("provider-name", "providerName"));
};

template <>
struct RecordTable<Groups> {
  static constexpr std::string_view kName = "Groups";
  static constexpr auto kFields = std::make_tuple(field<&Groups::proxies>("proxies"));
};

template <>
struct RecordTable<Proxies> {
  static constexpr std::string_view kName = "Proxies";
  static constexpr auto kFields = std::make_tuple(field<&Proxies::proxies>("proxies"));
};

template <>
struct RecordTable<ProxyDelay> {
  static constexpr std::string_view kName = "ProxyDelay";
  static constexpr auto kFields = std::make_tuple(field<&ProxyDelay::delay>("delay"));
};

}  // namespace mihomo
