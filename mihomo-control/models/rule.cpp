#include "mihomo-control/models/rule.hpp"

#include "mihomo-control/models/table_options.hpp"

namespace mihomo {

using namespace tables;  // NOLINT: the table vocabulary

const record::Table<Rule>& Rule::record_table() {
  static const record::Table<Rule> table{
      core_record("Rule"),
      {field<&Rule::type>("type"), field<&Rule::index>("index"), field<&Rule::payload>("payload"),
       field<&Rule::proxy>("proxy"), field<&Rule::size>("size")},
      record::catch_all<&Rule::extra_members>("extra_members")};
  return table;
}

const record::Table<Rules>& Rules::record_table() {
  static const record::Table<Rules> table{core_record("Rules", {" rules"}), {field<&Rules::rules>("rules")}};
  return table;
}

const record::Table<RuleProvider>& RuleProvider::record_table() {
  static const record::Table<RuleProvider> table{
      core_record("RuleProvider"),
      {field<&RuleProvider::behavior>("behavior"), field<&RuleProvider::format>("format"),
       field<&RuleProvider::name>("name"), field<&RuleProvider::rule_count>("ruleCount"),
       field<&RuleProvider::type>("type"), field<&RuleProvider::updated_at>("updatedAt"),
       field<&RuleProvider::vehicle_type>("vehicleType")},
      record::catch_all<&RuleProvider::extra_members>("extra_members")};
  return table;
}

}  // namespace mihomo
