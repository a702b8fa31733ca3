#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mihomo-control/models/core_record.hpp"
#include "mihomo-control/models/enums.hpp"
#include "mihomo-control/models/extra_members.hpp"

namespace mihomo {

// One delay measurement; `time` is kept exactly as the core writes it.
struct DelayHistory {
  std::string time;
  std::uint16_t delay = 0;
  static const record::Table<DelayHistory>& record_table();
};

// A proxy's delay state for one test URL.
struct Extra {
  bool alive = false;
  std::vector<DelayHistory> history;
  static const record::Table<Extra>& record_table();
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
  std::map<std::string, Extra> extra;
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
  static constexpr bool kCoreApiRecord = true;
  static const record::Table<Proxy>& record_table();
};

// All proxy groups in the core's order (GET /group).
struct Groups {
  std::vector<Proxy> proxies;
  static const record::Table<Groups>& record_table();
};

// All proxies and groups by name (GET /proxies).
struct Proxies {
  std::map<std::string, Proxy> proxies;
  static const record::Table<Proxies>& record_table();
};

// The result of one delay test; a timed-out test carries no delay and reads 0.
struct ProxyDelay {
  std::uint32_t delay = 0;
  static const record::Table<ProxyDelay>& record_table();
};

}  // namespace mihomo
