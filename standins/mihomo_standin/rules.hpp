#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <map>

#include "mihomo_standin/config.hpp"
#include "mihomo_standin/model.hpp"

namespace standin {

// The API's type name of a rule keyword ("DOMAIN-SUFFIX" -> "DomainSuffix").
std::optional<std::string> rule_type_name(std::string_view keyword);

struct RuleMatch {
  std::string target;
  std::string type;
  std::string payload;
};

// The first rule a TCP destination matches. Rules that need data this core
// does not keep (geodata, processes, logic rules) never match.
std::optional<RuleMatch> match_rules(const std::vector<RuleSpec>& rules, const std::string& host, unsigned short port,
                                     const std::map<std::string, RuleProvider>& rule_sets);

}  // namespace standin
