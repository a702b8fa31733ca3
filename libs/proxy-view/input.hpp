#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "proxy-view/record.hpp"
#include "tristr/tristr.hpp"

namespace proxy_view {

// One entry of the core's proxies: a proxy, or a group when `all` is there.
struct CoreProxySnapshot {
  TriStr name;
  TriStr proxy_type;
  std::optional<std::vector<TriStr>> all;
  std::optional<TriStr> now;
  std::optional<TriStr> fixed;
  std::optional<TriStr> icon;
  std::optional<TriStr> test_url;
  std::optional<TriStr> id;
  std::optional<bool> hidden;
  std::vector<DelayHistory> history;
  bool udp = false;
  bool xudp = false;
  bool tfo = false;
  bool mptcp = false;
  bool smux = false;
};

struct CoreProviderSnapshot {
  ProxyProviderVehicleType vehicle_type = ProxyProviderVehicleType::File;
  std::optional<TriStr> updated_at;
  std::optional<ProxySubscriptionInfo> subscription_info;
  std::vector<CoreProxySnapshot> proxies;
};

// Where a group of the runtime configuration draws provider proxies from.
struct RuntimeGroupSource {
  std::vector<TriStr> providers;
  std::vector<TriStr> exclude_types;  // may hold empty texts
};

using GroupSources = std::map<TriStr, RuntimeGroupSource, std::less<>>;

struct ProxyViewInput {
  bool providers_available = false;
  // Iterated in name order; empty when the providers could not be read.
  std::map<TriStr, CoreProviderSnapshot, std::less<>> providers;
  std::vector<TriStr> group_order;
  // Keyed by the name under which the core lists each entry; that key is
  // the entry's name everywhere in the view.
  std::map<TriStr, CoreProxySnapshot, std::less<>> proxies;
  GroupSources group_sources;
};

}  // namespace proxy_view
