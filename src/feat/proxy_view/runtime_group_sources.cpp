#include "feat/proxy_view/runtime_group_sources.hpp"

#include <algorithm>
#include <optional>

#include "yaml/mapping.hpp"

namespace proxy_view {
namespace {

bool is_true(const yaml::Mapping& group, std::string_view key) {
  const yaml::YamlValue* value = group.find(key);
  return value && value->is_bool() && value->as_bool();
}

// The string keys of "proxy-providers", in byte order.
std::vector<TriStr> all_providers(const yaml::Mapping& config) {
  std::vector<TriStr> names;
  const yaml::YamlValue* providers = config.find("proxy-providers");
  const yaml::Mapping* mapping = providers ? providers->if_mapping() : nullptr;
  if (!mapping) return names;
  for (const auto& entry : *mapping) {
    if (const TriStr* name = entry.key().if_string()) names.push_back(*name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<TriStr> used_providers(const yaml::Mapping& group) {
  std::vector<TriStr> names;
  const yaml::YamlValue* use = group.find("use");
  const yaml::Sequence* list = use ? use->if_sequence() : nullptr;
  if (!list) return names;
  for (const yaml::YamlValue& item : *list) {
    if (const TriStr* name = item.if_string()) names.push_back(*name);
  }
  return names;
}

std::vector<TriStr> excluded_types(const yaml::Mapping& group) {
  std::vector<TriStr> pieces;
  const yaml::YamlValue* value = group.find("exclude-type");
  const TriStr* text = value ? value->if_string() : nullptr;
  if (!text || text->view().empty()) return pieces;
  std::string_view rest = text->view();
  for (std::size_t bar = rest.find('|'); bar != std::string_view::npos; bar = rest.find('|')) {
    pieces.emplace_back(rest.substr(0, bar));
    rest.remove_prefix(bar + 1);
  }
  pieces.emplace_back(rest);
  return pieces;
}

}  // namespace

RuntimeGroupSources read_group_sources(const yaml::Mapping* runtime_config) {
  RuntimeGroupSources sources;
  if (!runtime_config) return sources;
  const yaml::YamlValue* groups = runtime_config->find("proxy-groups");
  const yaml::Sequence* list = groups ? groups->if_sequence() : nullptr;
  if (!list) return sources;
  std::optional<std::vector<TriStr>> every_provider;  // computed at the first group that needs it
  for (const yaml::YamlValue& item : *list) {
    const yaml::Mapping* group = item.if_mapping();
    const yaml::YamlValue* name_value = group ? group->find("name") : nullptr;
    const TriStr* name = name_value ? name_value->if_string() : nullptr;
    if (!name) continue;
    GroupSource source;
    if (is_true(*group, "include-all") || is_true(*group, "include-all-providers")) {
      if (!every_provider) every_provider = all_providers(*runtime_config);
      source.providers = *every_provider;
    } else {
      source.providers = used_providers(*group);
    }
    source.exclude_types = excluded_types(*group);
    const bool is_new = !sources.groups.contains(*name);
    sources.groups.insert_or_assign(*name, std::move(source));
    if (is_new && !name->view().empty() && *name != "GLOBAL") sources.group_order.push_back(*name);
  }
  return sources;
}

}  // namespace proxy_view
