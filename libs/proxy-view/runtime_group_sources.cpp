/*
 * Turns a parsed YAML configuration into the providers and excluded types of each proxy group,
 * plus the order in which the groups first appear. read_group_sources walks the groups once and
 * asks the helpers for each group's parts. The helpers answer a missing or wrongly shaped key with
 * an empty list, so one bad entry costs only itself.
 */
#include "proxy-view/runtime_group_sources.hpp"

#include <algorithm>
#include <optional>

namespace proxy_view {
namespace {

// A missing key arrives as null and counts as false, as does a value that is not a boolean.
bool is_true(const yaml::YamlValue* value) { return value && value->is_bool() && value->as_bool(); }

std::vector<TriStr> all_provider_names(const yaml::Mapping& config) {
  std::vector<TriStr> names;
  const yaml::YamlValue* providers = config.find("proxy-providers");
  if (!providers || !providers->is_mapping()) return names;
  for (const auto& entry : providers->as_mapping()) {
    if (auto name = entry.key().if_string()) names.emplace_back(*name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<TriStr> used_providers(const yaml::Mapping& group) {
  std::vector<TriStr> names;
  const yaml::YamlValue* use = group.find("use");
  if (!use || !use->is_sequence()) return names;
  for (const yaml::YamlValue& item : use->as_sequence()) {
    if (auto name = item.if_string()) names.emplace_back(*name);
  }
  return names;
}

// Split at every bar, empty pieces kept, nothing trimmed.
std::vector<TriStr> exclude_types(const yaml::Mapping& group) {
  std::vector<TriStr> pieces;
  const yaml::YamlValue* value = group.find("exclude-type");
  // Without the empty check, an empty text would leave the loop below with one empty piece instead
  // of none.
  if (!value || !value->is_string() || value->as_str().empty()) return pieces;
  std::string_view text = value->as_str();
  // Ends only at the piece after the last bar: "ss||vmess" gives ss, an empty piece and vmess.
  for (std::size_t start = 0;;) {
    const std::size_t bar = text.find('|', start);
    pieces.emplace_back(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) return pieces;
    start = bar + 1;
  }
}

}  // namespace

RuntimeGroupSources read_group_sources(const yaml::Mapping* config) {
  RuntimeGroupSources out;
  if (!config) return out;
  const yaml::YamlValue* groups = config->find("proxy-groups");
  if (!groups || !groups->is_sequence()) return out;
  // Computed at the first group that takes every provider.
  std::optional<std::vector<TriStr>> every_provider;
  for (const yaml::YamlValue& item : groups->as_sequence()) {
    const yaml::Mapping* group = item.if_mapping();
    if (!group) continue;
    const yaml::YamlValue* name_value = group->find("name");
    std::optional<std::string_view> name = name_value ? name_value->if_string() : std::nullopt;
    if (!name) continue;
    RuntimeGroupSource source;
    // Either flag overrides `use`, which is then not read.
    if (is_true(group->find("include-all")) || is_true(group->find("include-all-providers"))) {
      if (!every_provider) every_provider = all_provider_names(*config);
      source.providers = *every_provider;
    } else {
      source.providers = used_providers(*group);
    }
    source.exclude_types = exclude_types(*group);
    // `added` is true only for a name's first insertion: groups A, B, A give the order A, B, while
    // A ends up with the sources of its last entry.
    auto [entry, added] = out.groups.insert_or_assign(TriStr(*name), std::move(source));
    if (added && !name->empty() && *name != "GLOBAL") out.group_order.push_back(*name);
  }
  return out;
}

}  // namespace proxy_view
