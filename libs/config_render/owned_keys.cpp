/*
 * Decides how the client's core template and the user's profile combine. One function lists the
 * TUN keys that the settings own, for the guard to watch; the other walks the template and
 * overwrites, removes or leaves each profile key, with tun merged entry by entry.
 */
#include "config_render/owned_keys.hpp"

#include <utility>

namespace config_render {

yaml::Sequence settings_tun_keys(const yaml::Mapping& core_template) {
  // "enable" is listed even when the template has no tun mapping.
  yaml::Sequence keys{yaml::YamlValue("enable")};
  const yaml::YamlValue* tun = core_template.find("tun");
  if (tun == nullptr || !tun->is_mapping()) return keys;
  for (std::string_view key : SETTINGS_TUN_KEYS) {
    const yaml::YamlValue* value = tun->as_mapping().find(key);
    if (value != nullptr && !value->is_null()) keys.emplace_back(key);
  }
  return keys;
}

namespace {

// The template's non-null TUN entries over the profile's tun (a non-mapping
// profile tun is discarded).
void merge_tun(yaml::Mapping& profile, const yaml::Mapping& base_tun) {
  yaml::YamlValue& slot = profile.get_or_insert("tun");
  if (!slot.is_mapping()) slot = yaml::Mapping();
  yaml::Mapping& tun = slot.as_mapping();
  for (const auto& entry : base_tun) {
    // A null in the template leaves the profile's own entry in place.
    if (!entry.value.is_null()) tun.insert(entry.key(), entry.value);
  }
}

}  // namespace

yaml::Mapping merge_base_config(yaml::Mapping profile, const yaml::Mapping& base, BaseSwitches switches) {
  for (const auto& entry : base) {
    std::optional<std::string_view> key = entry.key().if_string();
    // The fallback only gives non-string keys a usable name; the key test in each branch keeps
    // them from matching, and they are copied at the end.
    std::string_view name = key.value_or(std::string_view());
    if (key && name == "tun") {
      if (entry.value.is_mapping()) merge_tun(profile, entry.value.as_mapping());
      continue;
    }
    if (key && name == "socks-port" && !switches.socks_enabled) {
      profile.remove(name);
      continue;
    }
    if (key && name == "port" && !switches.http_enabled) {
      profile.remove(name);
      continue;
    }
    // The profile's redir-port is left as it is, unlike tproxy-port below, which is removed.
    if (key && name == "redir-port") continue;
    if (key && name == "tproxy-port") {
      profile.remove(name);
      continue;
    }
    if (key && name == "external-controller" && !switches.external_controller_enabled) {
      // Overwritten, not removed, so the key stays present when the controller is off.
      profile.insert(entry.key(), yaml::YamlValue(""));
      continue;
    }
    profile.insert(entry.key(), entry.value);
  }
  return profile;
}

}  // namespace config_render
