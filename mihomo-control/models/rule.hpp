#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mihomo-control/models/core_record.hpp"
#include "mihomo-control/models/enums.hpp"
#include "mihomo-control/models/extra_members.hpp"

namespace mihomo {

struct Rule {
  RuleType type;
  std::int32_t index = 0;
  std::string payload;
  std::string proxy;
  std::int32_t size = 0;
  ExtraMembers extra_members;
  static constexpr bool kCoreApiRecord = true;
  static const record::Table<Rule>& record_table();
};

// The rules of the running configuration in match order (GET /rules).
struct Rules {
  std::vector<Rule> rules;
  static const record::Table<Rules>& record_table();
};

struct RuleProvider {
  RuleBehavior behavior;
  RuleFormat format;
  std::string name;
  std::uint32_t rule_count = 0;
  ProviderType type;
  std::string updated_at;
  VehicleType vehicle_type;
  ExtraMembers extra_members;
  static constexpr bool kCoreApiRecord = true;
  static const record::Table<RuleProvider>& record_table();
};

}  // namespace mihomo
