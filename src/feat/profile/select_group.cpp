#include "feat/profile/select_group.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace feat::profile {
namespace {

bool lists_node(const yaml::Mapping& group, std::string_view node) {
  const yaml::YamlValue* proxies = group.find("proxies");
  if (!proxies || !proxies->is_sequence()) return false;
  const yaml::Sequence& items = proxies->as_sequence();
  return std::any_of(items.begin(), items.end(),
                     [&](const yaml::YamlValue& item) { return item.is_string() && item.as_str() == node; });
}

bool is_select(const yaml::Mapping& group) {
  const yaml::YamlValue* type = group.find("type");
  return type && type->is_string() && type->as_str() == "select";
}

}  // namespace

std::optional<TriStr> find_select_group(const yaml::Sequence& proxy_groups, std::string_view node) {
  for (const yaml::YamlValue& entry : proxy_groups) {
    const yaml::Mapping* group = entry.if_mapping();
    if (!group || !is_select(*group) || !lists_node(*group, node)) continue;
    const yaml::YamlValue* name = group->find("name");
    if (name && name->is_string() && name->as_str() != "GLOBAL") return name->as_string();
  }
  return std::nullopt;
}

bool match_group_member(const std::vector<mihomo::Proxy>& records, const std::vector<mihomo::Rule>& rules,
                        std::string_view name) {
  std::unordered_map<std::string_view, const mihomo::Proxy*> by_name;
  for (const mihomo::Proxy& record : records) by_name.emplace(record.name, &record);
  std::unordered_set<std::string_view> visited;
  for (const mihomo::Rule& rule : rules) {
    auto current = by_name.find(rule.proxy);
    while (current != by_name.end()) {
      const mihomo::Proxy& record = *current->second;
      if (!visited.insert(record.name).second) break;
      if (record.name == name) return true;
      if (!record.now) break;
      current = by_name.find(*record.now);
    }
  }
  return false;
}

}  // namespace feat::profile
