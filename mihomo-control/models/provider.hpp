#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mihomo-control/models/core_record.hpp"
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
  static const record::Table<SubScriptionInfo>& record_table();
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
  static constexpr bool kCoreApiRecord = true;
  static const record::Table<ProxyProvider>& record_table();
};

// All proxy providers by name (GET /providers/proxies).
struct ProxyProviders {
  std::map<std::string, ProxyProvider> providers;
  static const record::Table<ProxyProviders>& record_table();
};

// All rule providers by name (GET /providers/rules).
struct RuleProviders {
  std::map<std::string, RuleProvider> providers;
  static const record::Table<RuleProviders>& record_table();
};

}  // namespace mihomo
