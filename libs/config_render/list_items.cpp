/*
 * Applies list edits to a configuration's rules, proxies and groups. apply_seq_map rebuilds one
 * list from the prepended entries, the surviving old ones and the appended ones; for proxies it
 * then carries the change into proxy-groups, so that groups don't name deleted proxies and one
 * selector offers the new ones. The functions take values out of the mapping, change them and
 * insert them again.
 */
#include "config_render/list_items.hpp"

#include "config_render/name_set.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace config_render {

namespace {

NameSet delete_set(const SeqMap& item) {
  NameSet names;
  for (const TriStr& name : item.delete_) names.insert(name);
  return names;
}

// Prepended names come before appended ones, and entries without a name are skipped.
std::vector<TriStr> added_names(const SeqMap& item) {
  std::vector<TriStr> names;
  for (const auto* list : {&item.prepend, &item.append}) {
    for (const auto& entry : *list) {
      if (auto name = item_name(entry)) names.push_back(std::move(*name));
    }
  }
  return names;
}

// The type is compared without regard to case, so Select and SELECTOR both match.
bool is_selector(const yaml::Mapping& group) {
  const yaml::YamlValue* type = group.find("type");
  if (type == nullptr || !type->is_string()) return false;
  TriStr lowered = type->as_string();
  lowered.make_ascii_lowercase();
  return lowered == "select" || lowered == "selector";
}

// The new names first, then the old members; a string member already
// present is dropped.
yaml::Sequence selector_members(const std::vector<TriStr>& new_names, yaml::Sequence members) {
  NameSet seen;
  yaml::Sequence result;
  result.reserve(new_names.size() + members.size());
  for (const TriStr& name : new_names) {
    if (seen.insert(name).second) result.emplace_back(name);
  }
  for (auto& member : members) {
    // Only strings are checked for duplicates; other members are kept. New names A, B and old
    // members B, C give A, B, C.
    if (member.is_string() && !seen.insert(member.as_string()).second) continue;
    result.push_back(std::move(member));
  }
  return result;
}

// One group of a proxies edit: deleted proxies leave its members, and the
// first selector group takes the added names. Returns whether it was the
// selector group.
bool edit_group(yaml::Mapping& group, const NameSet& deleted, const std::vector<TriStr>& new_names,
                bool selector_served) {
  std::optional<yaml::YamlValue> proxies = group.remove("proxies");
  std::optional<yaml::Sequence> members;
  if (proxies && proxies->is_sequence()) {
    members = std::move(proxies->as_sequence());
    if (!deleted.empty()) {
      std::erase_if(*members, [&](const yaml::YamlValue& v) { return v.is_string() && deleted.contains(v.as_str()); });
    }
  } else if (proxies) {
    // A proxies value that is not a list has no members to filter and is put back as it was.
    group.insert("proxies", std::move(*proxies));
  }
  bool selector = !selector_served && !new_names.empty() && is_selector(group);
  // A selector without a member list gets one made of the new names alone.
  if (selector) members = selector_members(new_names, members ? std::move(*members) : yaml::Sequence());
  if (members) group.insert("proxies", yaml::YamlValue(std::move(*members)));
  return selector;
}

void edit_groups_after_proxies(yaml::Mapping& config, const NameSet& deleted, const std::vector<TriStr>& new_names) {
  std::optional<yaml::YamlValue> groups = config.remove("proxy-groups");
  if (!groups) return;
  if (groups->is_sequence()) {
    bool served = false;
    for (auto& group : groups->as_sequence()) {
      // The loop goes on after the selector is served, since deleted names must leave the later
      // groups too.
      if (group.is_mapping() && edit_group(group.as_mapping(), deleted, new_names, served)) served = true;
    }
  }
  config.insert("proxy-groups", std::move(*groups));
}

}  // namespace

std::optional<TriStr> item_name(const yaml::YamlValue& value) {
  if (value.is_string()) return value.as_string();
  const yaml::YamlValue* name = value.get("name");
  if (name != nullptr && name->is_string()) return name->as_string();
  return std::nullopt;
}

yaml::Mapping apply_seq_map(yaml::Mapping config, std::string_view key, const SeqMap& item) {
  bool proxies_edit = key == "proxies";
  std::vector<TriStr> new_names = proxies_edit ? added_names(item) : std::vector<TriStr>();
  NameSet deleted = delete_set(item);

  std::optional<yaml::YamlValue> old = config.remove(key);
  yaml::Sequence kept;
  // An old value that is not a list is discarded, and the edit starts from an empty one.
  if (old && old->is_sequence()) kept = std::move(old->as_sequence());
  if (!deleted.empty()) {
    std::erase_if(kept, [&](const yaml::YamlValue& entry) {
      std::optional<TriStr> name = item_name(entry);
      // An entry without a name can't be deleted. A plain string is its own name, so a rule goes
      // only when the whole text matches.
      return name && deleted.contains(*name);
    });
  }
  yaml::Sequence result;
  result.reserve(item.prepend.size() + kept.size() + item.append.size());
  // Prepended and appended entries are copied because the item is const and may be applied again;
  // the old entries are ours to move.
  result.insert(result.end(), item.prepend.begin(), item.prepend.end());
  std::move(kept.begin(), kept.end(), std::back_inserter(result));
  result.insert(result.end(), item.append.begin(), item.append.end());
  config.insert(yaml::YamlValue(key), yaml::YamlValue(std::move(result)));

  if (proxies_edit) edit_groups_after_proxies(config, deleted, new_names);
  return config;
}

// The order matters: proxies are edited before groups, so deletions and new names reach only
// groups already in the configuration. Groups added by the groups item keep their members exactly
// as written.
yaml::Mapping apply_list_items(yaml::Mapping config, const EnhancementItem& rules, const EnhancementItem& proxies,
                               const EnhancementItem& groups) {
  if (const auto* edit = std::get_if<RulesPayload>(&rules.payload)) {
    config = apply_seq_map(std::move(config), "rules", edit->edit);
  }
  if (const auto* edit = std::get_if<ProxiesPayload>(&proxies.payload)) {
    config = apply_seq_map(std::move(config), "proxies", edit->edit);
  }
  if (const auto* edit = std::get_if<GroupsPayload>(&groups.payload)) {
    config = apply_seq_map(std::move(config), "proxy-groups", edit->edit);
  }
  return config;
}

}  // namespace config_render
