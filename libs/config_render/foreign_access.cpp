/*
 * Finds and undoes settings under FOREIGN_ACCESS_KEYS that open a way into the core. access_values
 * takes a snapshot before a change, opened_access_keys compares it with the result to report, and
 * close_foreign_access does the actual replacing. Both of the latter decide through opens_way, so
 * a value equal to the template's is accepted by either.
 */
#include "config_render/foreign_access.hpp"

#include <algorithm>
#include <utility>

#include "config_render/normalize.hpp"
#include "config_render/owned_keys.hpp"

namespace config_render {
namespace {

constexpr std::string_view kListeners = "listeners";

bool lan_allowed(const yaml::Mapping& config) {
  const yaml::YamlValue* allow_lan = config.find("allow-lan");
  return allow_lan != nullptr && allow_lan->is_bool() && allow_lan->as_bool();
}

// A listener without `listen` binds every address, as the core's default.
bool bound_to_loopback(const yaml::YamlValue& listener) {
  const yaml::Mapping* entry = listener.if_mapping();
  if (entry == nullptr) return false;
  const yaml::YamlValue* listen = entry->find("listen");
  return listen != nullptr && listen->is_string() && is_loopback_bind_address(listen->as_str());
}

bool reaches_beyond_loopback(const yaml::YamlValue& listeners) {
  const yaml::Sequence* entries = listeners.if_sequence();
  // A value that is not a list cannot be shown to stay local and counts as reaching out; an empty
  // list does not.
  if (entries == nullptr) return true;
  for (const yaml::YamlValue& listener : *entries) {
    if (!bound_to_loopback(listener)) return true;
  }
  return false;
}

bool client_owned(std::string_view key) {
  return std::find(CLIENT_OWNED_KEYS.begin(), CLIENT_OWNED_KEYS.end(), key) != CLIENT_OWNED_KEYS.end();
}

// A null or empty string opens nothing, so it needs no closing even where the template differs.
bool disabled(const yaml::YamlValue& value) { return value.is_null() || (value.is_string() && value.as_str().empty()); }

// Whether the value under the key opens a way the template does not.
bool opens_way(std::string_view key, const yaml::YamlValue& value, const yaml::Mapping& config,
               const yaml::Mapping& core_template) {
  const yaml::YamlValue* own = core_template.find(key);
  if (own != nullptr && *own == value) return false;
  if (key != kListeners) return !disabled(value);
  // Listeners are judged against the allow-lan of the same configuration: with it true they pass
  // wherever they bind, while a missing or non-boolean allow-lan counts as off.
  return !lan_allowed(config) && reaches_beyond_loopback(value);
}

// The template's listeners, else those of `value` that listen on loopback.
std::optional<yaml::YamlValue> closed_listeners(const yaml::YamlValue& value, const yaml::Mapping& core_template) {
  // The template's listeners replace the whole list unfiltered, even those that bind beyond
  // loopback. Without them, a list of one loopback listener and one lacking listen shrinks to the
  // first.
  if (const yaml::YamlValue* own = core_template.find(kListeners)) return *own;
  const yaml::Sequence* entries = value.if_sequence();
  if (entries == nullptr) return std::nullopt;
  yaml::Sequence kept;
  for (const yaml::YamlValue& listener : *entries) {
    if (bound_to_loopback(listener)) kept.push_back(listener);
  }
  // Nothing left to keep: the empty result makes the caller remove the key instead of writing an
  // empty list.
  if (kept.empty()) return std::nullopt;
  return yaml::YamlValue(std::move(kept));
}

}  // namespace

AccessValues access_values(const yaml::Mapping& config) {
  AccessValues out;
  for (std::size_t i = 0; i < FOREIGN_ACCESS_KEYS.size(); ++i) {
    if (const yaml::YamlValue* value = config.find(FOREIGN_ACCESS_KEYS[i])) out.values[i] = *value;
  }
  return out;
}

std::vector<TriStr> opened_access_keys(const AccessValues& before, const yaml::Mapping& after,
                                       const yaml::Mapping& core_template) {
  std::vector<TriStr> keys;
  for (std::size_t i = 0; i < FOREIGN_ACCESS_KEYS.size(); ++i) {
    // The guard of client-owned values reports those keys itself.
    if (client_owned(FOREIGN_ACCESS_KEYS[i])) continue;
    const yaml::YamlValue* value = after.find(FOREIGN_ACCESS_KEYS[i]);
    // A key that is gone, or holds the same value as in the snapshot, is not reported;
    // before.values shares its index with FOREIGN_ACCESS_KEYS.
    if (value == nullptr || (before.values[i] && *before.values[i] == *value)) continue;
    if (opens_way(FOREIGN_ACCESS_KEYS[i], *value, after, core_template)) keys.emplace_back(FOREIGN_ACCESS_KEYS[i]);
  }
  return keys;
}

std::vector<TriStr> close_foreign_access(yaml::Mapping& config, const yaml::Mapping& core_template) {
  std::vector<TriStr> keys;
  // Unlike opened_access_keys, this loop does not skip client-owned keys.
  for (std::string_view key : FOREIGN_ACCESS_KEYS) {
    const yaml::YamlValue* value = config.find(key);
    if (value == nullptr || !opens_way(key, *value, config, core_template)) continue;
    keys.emplace_back(key);
    // value points into config, so the replacement is built as a separate copy before config is
    // changed.
    std::optional<yaml::YamlValue> closed;
    if (key == kListeners) {
      closed = closed_listeners(*value, core_template);
    } else if (const yaml::YamlValue* own = core_template.find(key)) {
      closed = *own;
    }
    if (closed) {
      config.insert(yaml::YamlValue(key), std::move(*closed));
    } else {
      config.shift_remove(key);
    }
  }
  return keys;
}

}  // namespace config_render
