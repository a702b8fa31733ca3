/*
 * Rewrites a configuration when enabled: top-level keys are lower-cased first, so that a key
 * spelled Proxies is found too, then each entry of the proxies list is checked for a Hysteria alpn
 * to repair.
 */
#include "config_render/builtin_script.hpp"

#include <utility>

#include "config_render/merge_item.hpp"
#include "logging/log.hpp"

namespace config_render {

namespace {

constexpr std::string_view kLogModule = "config_render::builtin_script";

// For example alpn: h3 becomes alpn: [h3]. An alpn that is already a list is not a string and
// stays as it is, so a second run changes nothing.
void repair_hysteria_alpn(yaml::YamlValue& proxy) {
  yaml::Mapping* fields = proxy.if_mapping();
  if (fields == nullptr) return;
  const yaml::YamlValue* type = fields->find("type");
  if (type == nullptr || !type->is_string() || type->as_str() != "hysteria") return;
  yaml::YamlValue* alpn = fields->find("alpn");
  if (alpn == nullptr || !alpn->is_string()) return;
  yaml::Sequence list;
  list.push_back(std::move(*alpn));
  *alpn = yaml::YamlValue(std::move(list));
}

}  // namespace

yaml::Mapping run_builtin_script(yaml::Mapping config, bool enabled) {
  if (!enabled) return config;
  config = lowercase_top_keys(std::move(config));
  QN_LOG_DEBUG(logging::LogCategory::Core, "run builtin script kestrin_hy_alpn");
  yaml::YamlValue* proxies = config.find("proxies");
  if (proxies == nullptr || !proxies->is_sequence()) return config;
  for (yaml::YamlValue& proxy : proxies->as_sequence()) repair_hysteria_alpn(proxy);
  return config;
}

}  // namespace config_render
