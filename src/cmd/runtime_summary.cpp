#include "cmd/runtime_summary.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "ipc/builtin_types.hpp"
#include "json/writer.hpp"
#include "record/value_convert.hpp"
#include "yaml/mapping.hpp"

namespace cmd {
namespace {

// Types whose payload may hold commas: the target is the line's last field.
constexpr std::array<std::string_view, 7> kLastFieldTarget{
    "NOT", "OR", "AND", "SUB-RULE", "DOMAIN-REGEX", "PROCESS-NAME-REGEX", "PROCESS-PATH-REGEX"};

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

struct RuleTarget {
  bool match = false;
  std::string_view target;
};

// The target of one rule line as the core reads it: "TYPE,payload,target[,params]",
// "MATCH,target", or a logic or regex rule whose target is the last field.
std::optional<RuleTarget> rule_target(std::string_view line) {
  const auto first = line.find(',');
  if (first == std::string_view::npos) return std::nullopt;
  const std::string type = upper(trimmed(line.substr(0, first)));
  const auto field = [line](std::size_t from) { return trimmed(line.substr(from, line.find(',', from) - from)); };
  if (type == "MATCH") return RuleTarget{true, field(first + 1)};
  const auto second = line.find(',', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  for (std::string_view last_field : kLastFieldTarget) {
    if (type == last_field) return RuleTarget{false, trimmed(line.substr(line.rfind(',') + 1))};
  }
  return RuleTarget{false, field(second + 1)};
}

// Every text line is a rule the core runs; lines of other kinds are not counted.
json::JsonObject rule_counts(const yaml::YamlValue* rules) {
  json::JsonObject by_target;
  json::JsonValue match_target;
  std::uint64_t total = 0;
  const yaml::Sequence* lines = rules != nullptr ? rules->if_sequence() : nullptr;
  for (std::size_t i = 0; lines != nullptr && i < lines->size(); ++i) {
    const std::optional<std::string_view> text = (*lines)[i].if_string();
    if (!text) continue;
    total += 1;
    const std::optional<RuleTarget> rule = rule_target(*text);
    if (!rule) continue;
    json::JsonValue& count = by_target[rule->target];
    count = count.is_null() ? std::uint64_t{1} : count.as_uint64() + 1;
    if (rule->match) match_target = json::JsonValue(rule->target);
  }
  json::JsonObject counts;
  counts["total"] = total;
  counts["byTarget"] = std::move(by_target);
  counts["matchTarget"] = std::move(match_target);
  return counts;
}

json::JsonArray proxy_names(const yaml::YamlValue* proxies) {
  json::JsonArray names;
  const yaml::Sequence* entries = proxies != nullptr ? proxies->if_sequence() : nullptr;
  if (entries == nullptr) return names;
  for (const yaml::YamlValue& entry : *entries) {
    const yaml::YamlValue* name = entry.is_mapping() ? entry.get("name") : nullptr;
    if (name != nullptr && name->is_string()) names.emplace_back(name->as_str());
  }
  return names;
}

Result<json::JsonValue> as_written(const yaml::Mapping& config, std::string_view key) {
  const yaml::YamlValue* value = config.find(key);
  if (value == nullptr) return json::JsonValue();
  return record::json_from_yaml(*value).context(std::string("runtime configuration key ") + std::string(key));
}

}  // namespace

Result<std::string> runtime_summary_json(const yaml::Mapping& config) {
  json::JsonObject summary;
  for (std::string_view key : {"mode", "mixed-port", "authentication"}) {
    Result<json::JsonValue> value = as_written(config, key);
    if (!value.ok()) return value.error();
    summary[key] = std::move(*value);
  }
  summary["proxyNames"] = proxy_names(config.find("proxies"));
  summary["rules"] = rule_counts(config.find("rules"));
  return json::to_text(json::JsonValue(std::move(summary)));
}

}  // namespace cmd

namespace declare {
namespace {

NamedType runtime_type(std::string name) {
  NamedType type;
  type.name = std::move(name);
  type.module_path = "app_lib::cmd::runtime";
  return type;
}

}  // namespace

NamedType Describe<cmd::RuntimeSummary>::header() { return runtime_type("RuntimeSummary"); }

DataType Describe<cmd::RuntimeSummary>::build(TypeRegistry& registry) {
  return named_struct({field("mode", json_value(registry)), field("mixed-port", json_value(registry)),
                       field("authentication", json_value(registry)), field("proxyNames", list(ipc::text_of(registry))),
                       field("rules", registry.reference_of<cmd::RuntimeRuleCounts>())});
}

NamedType Describe<cmd::RuntimeRuleCounts>::header() { return runtime_type("RuntimeRuleCounts"); }

DataType Describe<cmd::RuntimeRuleCounts>::build(TypeRegistry& registry) {
  return named_struct({field("total", primitive(Primitive::U64)),
                       field("byTarget", map(ipc::text_of(registry), primitive(Primitive::U64))),
                       field("matchTarget", nullable(ipc::text_of(registry)))});
}

}  // namespace declare
