/*
 * Binds the provider structs to their JSON keys, one table per struct. Each table is a
 * function-local static, built on the first call and shared by reference afterwards. The provider
 * lists reach the single-provider records through their map values.
 */
#include "mihomo-control/models/provider.hpp"

#include "mihomo-control/models/table_options.hpp"

namespace mihomo {

using namespace tables;  // NOLINT: the table vocabulary

// These keys are capitalised, unlike those of the enclosing provider.
const record::Table<SubScriptionInfo>& SubScriptionInfo::record_table() {
  static const record::Table<SubScriptionInfo> table{
      core_record("SubScriptionInfo"),
      {field<&SubScriptionInfo::upload>("Upload"), field<&SubScriptionInfo::download>("Download"),
       field<&SubScriptionInfo::total>("Total"), field<&SubScriptionInfo::expire>("Expire")}};
  return table;
}

// `read_provider` matches the literal keys `vehicleType` and `proxies` itself, then decodes the
// other fields through this table with `proxies` left out. Renaming either key, or making
// `proxies` mandatory here, would break that path.
const record::Table<ProxyProvider>& ProxyProvider::record_table() {
  static const record::Table<ProxyProvider> table{
      core_record("ProxyProvider"),
      {field<&ProxyProvider::name>("name"), field<&ProxyProvider::type>("type"),
       field<&ProxyProvider::vehicle_type>("vehicleType"), field<&ProxyProvider::proxies>("proxies"),
       field<&ProxyProvider::test_url>("testUrl"), field<&ProxyProvider::expected_status>("expectedStatus"),
       field<&ProxyProvider::updated_at>("updatedAt"), field<&ProxyProvider::subscription_info>("subscriptionInfo")},
      record::catch_all<&ProxyProvider::extra_members>("extra_members")};
  return table;
}

const record::Table<ProxyProviders>& ProxyProviders::record_table() {
  static const record::Table<ProxyProviders> table{core_record("ProxyProviders"),
                                                   {field<&ProxyProviders::providers>("providers")}};
  return table;
}

const record::Table<RuleProviders>& RuleProviders::record_table() {
  static const record::Table<RuleProviders> table{core_record("RuleProviders"),
                                                  {field<&RuleProviders::providers>("providers")}};
  return table;
}

}  // namespace mihomo
