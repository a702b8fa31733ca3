#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mihomo-control/models/enums.hpp"
#include "mihomo-control/models/extra_members.hpp"
#include "mihomo-control/models/proxy.hpp"
#include "mihomo-control/models/record_table.hpp"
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

template <>
struct RecordTable<SubScriptionInfo> {
  static constexpr std::string_view kName = "SubScriptionInfo";
  static constexpr auto kFields = std::make_tuple(
      field<&SubScriptionInfo::upload>("Upload"), field<&SubScriptionInfo::download>("Download"),
      field<&SubScriptionInfo::total>("Total"), field<&SubScriptionInfo::expire>("Expire"));
};

template <>
struct RecordTable<ProxyProvider> {
  static constexpr std::string_view kName = "ProxyProvider";
  static constexpr auto kExtraMembers = &ProxyProvider::extra_members;
  static constexpr auto kFields = std::make_tuple(
      field<&ProxyProvider::name>("name"), field<&ProxyProvider::type>("type"),
      field<&ProxyProvider::vehicle_type>("vehicleType"), field<&ProxyProvider::proxies>("proxies"),
      field<&ProxyProvider::test_url>("testUrl"),
      field<&ProxyProvider::expected_status>("expectedStatus"),
      field<&ProxyProvider::updated_at>("updatedAt"),
      field<&ProxyProvider::subscription_info>("subscriptionInfo"));
};

template <>
struct RecordTable<ProxyProviders> {
  static constexpr std::string_view kName = "ProxyProviders";
  static constexpr auto kFields = std::make_tuple(field<&ProxyProviders::providers>("providers"));
};

template <>
struct RecordTable<RuleProviders> {
  static constexpr std::string_view kName = "RuleProviders";
  static constexpr auto kFields = std::make_tuple(field<&RuleProviders::providers>("providers"));
};

}  // namespace mihomo
