/*
 * Writes the TUN switch into a config and, when it is on, first prepares the DNS section for
 * fake-ip.
 */
#include "config_render/tun_switch.hpp"

#include "config_render/dns_override.hpp"

namespace config_render {

namespace {

yaml::Mapping& mapping_slot(yaml::Mapping& config, std::string_view key) {
  yaml::YamlValue& slot = config.get_or_insert(key);
  if (!slot.is_mapping()) slot = yaml::Mapping();
  return slot.as_mapping();
}

void apply_fake_ip_defaults(yaml::Mapping& config) {
  const yaml::YamlValue* top_ipv6 = config.find("ipv6");
  // Copied into a bool before mapping_slot below, which may insert dns and so leave top_ipv6
  // pointing at moved storage.
  bool ipv6 = top_ipv6 != nullptr && top_ipv6->is_bool() && top_ipv6->as_bool();
  yaml::Mapping& dns = mapping_slot(config, "dns");
  const yaml::YamlValue* mode = dns.find("enhanced-mode");
  // Another mode, such as redir-host, leaves dns untouched, enable included; a mode that is not a
  // string does not stop the defaults.
  if (mode != nullptr && mode->is_string() && mode->as_str() != "fake-ip") return;
  dns.insert("enable", true);
  dns.insert("ipv6", ipv6);
  if (!dns.contains("enhanced-mode")) dns.insert("enhanced-mode", "fake-ip");
  if (!dns.contains("fake-ip-range")) dns.insert("fake-ip-range", "198.18.0.1/16");
  ensure_fake_ip_range6(dns);
}

}  // namespace

yaml::Mapping apply_tun_switch(yaml::Mapping config, bool enabled) {
  if (enabled) apply_fake_ip_defaults(config);
  mapping_slot(config, "tun").insert("enable", enabled);
  return config;
}

}  // namespace config_render
