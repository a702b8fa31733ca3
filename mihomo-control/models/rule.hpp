#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mihomo-control/models/enums.hpp"
#include "mihomo-control/models/extra_members.hpp"
#include "mihomo-control/models/record_table.hpp"

namespace mihomo {

struct Rule {
  RuleType type;
  std::int32_t index = 0;
  std::string payload;
  std::string proxy;
  std::int32_t size = 0;
  ExtraMembers extra_members;
};

// The rules of the running configuration in match order (GET /rules).
struct Rules {
  std::vector<Rule> rules;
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
};

template <>
struct RecordTable<Rule> {
  static constexpr std::string_view kName = "Rule";
  static constexpr auto kExtraMembers = &Rule::extra_members;
  static constexpr auto kFields = std::make_tuple(
      field<&Rule::type>("type"), field<&Rule::index>("index"), field<&Rule::payload>("payload"),
      field<&Rule::proxy>("proxy"), field<&Rule::size>("size"));
};

template <>
struct RecordTable<Rules> {
  static constexpr std::string_view kName = "Rules";
  static constexpr auto kFields = std::make_tuple(field<&Rules::rules>("rules"));
};

template <>
struct RecordTable<RuleProvider> {
  static constexpr std::string_view kName = "RuleProvider";
  static constexpr auto kExtraMembers = &RuleProvider::extra_members;
  static constexpr auto kFields = std::make_tuple(
      field<&RuleProvider::behavior>("behavior"), field<&RuleProvider::format>("format"),
      field<&RuleProvider::name>("name"), field<&RuleProvider::rule_count>("ruleCount"),
      field<&RuleProvider::type>("type"), field<&RuleProvider::updated_at>("updatedAt"),
      field<&RuleProvider::vehicle_type>("vehicleType"));
};

}  // namespace mihomo
