/*
 * Parses the "rules" lines into RuleSpec values and checks that what they refer to exists. Each
 * line is split at its outer commas, its keyword is mapped to a type name, and its target is
 * looked up among the sub-rules or the given targets. The first bad line ends the parse with its
 * zero-based index and text.
 */
#include "mihomo_standin/config_sections.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include "mihomo_standin/config_fields.hpp"
#include "mihomo_standin/rules.hpp"

namespace standin {
namespace {

using yaml::YamlValue;

std::string trim(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return "";
  std::size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(start, end - start + 1));
}

// Commas inside parentheses do not split: "AND,((A,x),(B,y)),DIRECT" gives "AND", "((A,x),(B,y))"
// and "DIRECT". There is at least one part even for an empty line, so parts[0] can be read without
// a check.
std::vector<std::string> split_rule(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  int depth = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '(') ++depth;
    if (line[i] == ')') --depth;
    if (line[i] == ',' && depth == 0) {
      parts.push_back(trim(std::string_view(line).substr(start, i - start)));
      start = i + 1;
    }
  }
  parts.push_back(trim(std::string_view(line).substr(start)));
  return parts;
}

}  // namespace

Result<std::vector<RuleSpec>> parse_rules(const YamlValue& root, const std::unordered_set<std::string>& targets,
                                          const std::vector<RuleProviderSpec>& rule_providers) {
  QN_TRY(auto lines, read_strings(root, "rules"));
  std::unordered_set<std::string> sub_rules;
  if (const YamlValue* subs = root.get("sub-rules"); subs && subs->is_mapping()) {
    // Only the names are needed, to check targets; the bodies are not parsed here.
    for (const auto& entry : subs->as_mapping()) sub_rules.insert(scalar_text(entry.key()));
  }
  std::vector<RuleSpec> out;
  std::unordered_set<std::string> sets;
  for (const auto& p : rule_providers) sets.insert(p.name);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto fail = [&](std::string text) { return Error(fmt::format("rules[{}] [{}] error: {}", i, lines[i], text)); };
    auto parts = split_rule(lines[i]);
    RuleSpec rule;
    std::string keyword = parts[0];
    // MATCH has no payload, so its target is the second part, not the third.
    if (keyword == "MATCH") {
      if (parts.size() < 2) return fail("format invalid");
      rule.target = parts[1];
    } else {
      if (parts.size() < 3) return fail("format invalid");
      rule.payload = parts[1];
      rule.target = parts[2];
      rule.params.assign(parts.begin() + 3, parts.end());
    }
    auto type = rule_type_name(keyword);
    if (!type) return fail("unsupported rule type " + keyword);
    rule.type = *type;
    // A SubRules target names an entry of sub-rules, so it is not looked up among the proxy
    // targets.
    if (rule.type == "SubRules") {
      if (!sub_rules.count(rule.target)) return fail(fmt::format("sub-rule [{}] not found", rule.target));
    } else if (!targets.count(rule.target)) {
      return fail(fmt::format("proxy [{}] not found", rule.target));
    }
    if (rule.type == "RuleSet" && !sets.count(rule.payload)) {
      return fail(fmt::format("rule set [{}] not found", rule.payload));
    }
    if (rule.type == "DomainRegex") {
      // Compiled only to test the pattern, then dropped. Quiet keeps RE2 from logging the error
      // that is returned here.
      re2::RE2 re(rule.payload, re2::RE2::Quiet);
      if (!re.ok()) return fail(fmt::format("error parsing regexp: {}", re.error()));
    }
    out.push_back(std::move(rule));
  }
  return out;
}

}  // namespace standin
