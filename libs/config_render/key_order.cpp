/*
 * Rebuilds a configuration with its top-level keys in a fixed layout. Head keys are looked up one
 * by one, a single pass then copies the middle keys and notes where the tail keys are, and those
 * come last. For example rules, dns, mode, proxies becomes mode, dns, proxies, rules.
 */
#include "config_render/key_order.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace config_render {

namespace {

constexpr std::array<std::string_view, 12> kHeadKeys = {
    "mode",      "redir-port", "tproxy-port", "mixed-port",          "socks-port", "port",
    "allow-lan", "log-level",  "ipv6",        "external-controller", "secret",     "unified-delay"};
constexpr std::array<std::string_view, 5> kTailKeys = {"proxies", "proxy-providers", "proxy-groups", "rule-providers",
                                                       "rules"};

bool is_one_of(std::string_view key, const auto& keys) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

yaml::Mapping order_top_keys(yaml::Mapping config) {
  yaml::Mapping result;
  result.reserve(config.size());
  // Marks the positions already moved from. Entries are never removed from config, so positions
  // stay valid until the end.
  std::vector<bool> taken(config.size(), false);
  for (std::string_view key : kHeadKeys) {
    std::optional<std::size_t> index = config.index_of(key);
    if (!index) continue;
    taken[*index] = true;
    result.insert(config.at(*index).key(), std::move(config.at(*index).value));
  }
  // Holds positions by place in kTailKeys, so the tail comes out in that table's order whatever
  // the order in config.
  std::array<std::optional<std::size_t>, kTailKeys.size()> tail;
  for (std::size_t i = 0; i < config.size(); ++i) {
    if (taken[i]) continue;
    auto& entry = config.at(i);
    if (!entry.key().is_string()) continue;
    std::string_view key = entry.key().as_str();
    auto tail_at = std::find(kTailKeys.begin(), kTailKeys.end(), key);
    if (tail_at != kTailKeys.end()) {
      tail[std::size_t(tail_at - kTailKeys.begin())] = i;
      continue;
    }
    if (is_one_of(key, kHeadKeys)) continue;
    result.insert(entry.key(), std::move(entry.value));
  }
  for (const auto& index : tail) {
    if (index) result.insert(config.at(*index).key(), std::move(config.at(*index).value));
  }
  return result;
}

}  // namespace config_render
