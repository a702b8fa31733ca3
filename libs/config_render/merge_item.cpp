/*
 * Merges an item's mapping into a configuration, with the item winning. Its top-level keys are
 * lower-cased first, then each is inserted if new or combined with the existing value: dns one
 * level deep, hosts as a whole, the rest through deep_merge.
 */
#include "config_render/merge_item.hpp"

#include <string>
#include <utility>

namespace config_render {

namespace {

bool has_ascii_upper(std::string_view text) {
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

}  // namespace

yaml::Mapping lowercase_top_keys(yaml::Mapping mapping) {
  bool unchanged = true;
  for (const auto& entry : mapping) {
    std::optional<std::string_view> key = entry.key().if_string();
    // A non-string key also forces the rebuild, since that is where it gets dropped.
    if (!key || has_ascii_upper(*key)) {
      unchanged = false;
      break;
    }
  }
  // Keys are usually lower case already; then nothing moves.
  if (unchanged) return mapping;
  yaml::Mapping result;
  result.reserve(mapping.size());
  for (auto& entry : mapping) {
    std::optional<std::string_view> key = entry.key().if_string();
    if (!key) continue;
    TriStr lowered(*key);
    lowered.make_ascii_lowercase();
    result.insert(yaml::YamlValue(std::move(lowered)), std::move(entry.value));
  }
  return result;
}

void deep_merge(yaml::YamlValue& target, yaml::YamlValue source) {
  if (!target.is_mapping() || !source.is_mapping()) {
    // Unless both sides are mappings the source replaces the target, so lists are not joined: [a]
    // merged with [b] gives [b].
    target = std::move(source);
    return;
  }
  yaml::Mapping& into = target.as_mapping();
  for (auto& entry : source.as_mapping()) {
    yaml::YamlValue* existing = into.find(entry.key());
    if (existing != nullptr) {
      deep_merge(*existing, std::move(entry.value));
    } else {
      into.insert(entry.key(), std::move(entry.value));
    }
  }
}

yaml::Mapping apply_merge_item(yaml::Mapping item, yaml::Mapping config) {
  item = lowercase_top_keys(std::move(item));
  for (auto& entry : item) {
    yaml::YamlValue* existing = config.find(entry.key());
    if (existing == nullptr) {
      config.insert(entry.key(), std::move(entry.value));
      continue;
    }
    // The key is sure to be a string here, as lowercase_top_keys let no other kind through.
    std::string_view key = entry.key().as_str();
    if (key == "dns" && existing->is_mapping() && entry.value.is_mapping()) {
      yaml::Mapping& dns = existing->as_mapping();
      // A mapping inside dns is replaced, not merged, while dns keys the item lacks stay.
      for (auto& inner : entry.value.as_mapping()) dns.insert(inner.key(), std::move(inner.value));
      continue;
    }
    if (key == "hosts") {
      *existing = std::move(entry.value);
      continue;
    }
    deep_merge(*existing, std::move(entry.value));
  }
  return config;
}

}  // namespace config_render
