#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tristr/tristr.hpp"
#include "yaml/value.hpp"

namespace config_render {

// A list-edit document of a rules, proxies or groups item.
struct SeqMap {
  std::vector<yaml::YamlValue> prepend;
  std::vector<yaml::YamlValue> append;
  std::vector<TriStr> delete_;  // key "delete"
};

struct MergePayload {
  yaml::Mapping mapping;
};
struct ScriptPayload {
  std::string text;
};
struct RulesPayload {
  SeqMap edit;
};
struct ProxiesPayload {
  SeqMap edit;
};
struct GroupsPayload {
  SeqMap edit;
};

using ItemPayload = std::variant<MergePayload, ScriptPayload, RulesPayload, ProxiesPayload, GroupsPayload>;

// One loaded enhancement item; immutable and shared by whoever holds it.
struct EnhancementItem {
  ItemPayload payload;
  TriStr uid;
};
using SharedItem = std::shared_ptr<const EnhancementItem>;

// The script every new script item starts with; an item still holding it is
// not run.
inline constexpr std::string_view kDefaultScript =
    "// Define main function (script entry)\n"
    "\n"
    "function main(config, profileName) {\n"
    "  return config;\n"
    "}\n";

// The working set of one build: the profile's mapping, its five items, the
// two global items and the profile's name.
struct EnhanceInputs {
  yaml::Mapping config;
  SharedItem merge;
  SharedItem script;
  SharedItem rules;
  SharedItem proxies;
  SharedItem groups;
  SharedItem global_merge;
  SharedItem global_script;
  TriStr profile_name;
};

}  // namespace config_render
