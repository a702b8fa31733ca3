#pragma once

// Internal: the meaning of tags on scalars and collections.

#include <string_view>

namespace yaml::detail {

enum class CoreTag { kNone, kStr, kNull, kBool, kInt, kFloat, kCollection, kOther };

inline CoreTag classify_tag(std::string_view tag) {
  if (tag.empty() || tag == "!") return tag.empty() ? CoreTag::kNone : CoreTag::kStr;
  constexpr std::string_view kPrefix = "tag:yaml.org,2002:";
  if (!tag.starts_with(kPrefix)) return CoreTag::kOther;
  std::string_view name = tag.substr(kPrefix.size());
  if (name == "str") return CoreTag::kStr;
  if (name == "null") return CoreTag::kNull;
  if (name == "bool") return CoreTag::kBool;
  if (name == "int") return CoreTag::kInt;
  if (name == "float") return CoreTag::kFloat;
  if (name == "seq" || name == "map") return CoreTag::kCollection;
  return CoreTag::kOther;
}

// The tag as kept on a tagged value: without its leading '!'.
inline std::string_view bare_tag(std::string_view tag) {
  if (tag.starts_with('!')) tag.remove_prefix(1);
  return tag;
}

}  // namespace yaml::detail
