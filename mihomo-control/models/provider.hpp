#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mihomo-control/models/enums.hpp"
#include "mihomo-control/models/extra_members.hpp"
#include "mihomo-control/models/proxy.hpp"
#include "mihomo-control/models/rule.hpp"

namespace mihomo {

// Subscription usage figures of a proxy provider, passed through unitless.
struct SubScriptionInfo {
  std::int64_t upload = 0;
  std::int64_t download = 0;
  std::int64_t total = 0;
  std::int64_t expire = 0;
};

struct ProxyProvider {
  std::string name;
  ProviderType type;
  VehicleType vehicle_type;
  std::vector<Proxy> proxies;
  std::string test_url;
  std::string expected_status;
  std::optional<std::string> updated_at;
  std::optional<SubScriptionInfo> subscription_info;
  ExtraMembers extra_members;
};

// All proxy providers by name (GET /providers/proxies).
struct ProxyProviders {
  std::map<std::string, ProxyProvider, std::less<>> providers;
};

// All rule providers by name (GET /providers/rules).
struct RuleProviders {
  std::map<std::string, RuleProvider, std::less<>> providers;
};

}  // namespace mihomo
