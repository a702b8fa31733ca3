#pragma once

// The parts of a config parse, in the order the core checks them; each
// returns the core's error text. Used by parse_config.

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "mihomo_standin/config.hpp"
#include "yaml/value.hpp"

namespace standin {

Result<Settings> parse_settings(const yaml::YamlValue& root);
Result<std::vector<ProxyProviderSpec>> parse_proxy_providers(const yaml::YamlValue& root,
                                                             const std::filesystem::path& home);
Result<std::vector<GroupSpec>> parse_groups(const yaml::YamlValue& root, const std::vector<ProxySpec>& proxies,
                                            const std::vector<ProxyProviderSpec>& providers);
Result<std::vector<RuleProviderSpec>> parse_rule_providers(const yaml::YamlValue& root,
                                                           const std::filesystem::path& home);
Result<std::vector<RuleSpec>> parse_rules(const yaml::YamlValue& root, const std::unordered_set<std::string>& targets,
                                          const std::vector<RuleProviderSpec>& rule_providers);

}  // namespace standin
