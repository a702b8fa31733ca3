#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mihomo-control/models/enums.hpp"
#include "mihomo-control/models/extra_members.hpp"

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

}  // namespace mihomo
