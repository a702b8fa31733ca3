/*
 * Overlays a DNS document on a configuration and returns both the result and a record of what was
 * laid down. The hosts table is taken out of the document first, since without a dns key all that
 * remains is treated as the DNS section. That section is filtered, recorded, and then written key
 * by key over the existing dns mapping.
 */
#include "config_render/dns_override.hpp"

#include <algorithm>
#include <utility>

#include "config_render/name_set.hpp"
#include "logging/log.hpp"

namespace config_render {

namespace {

constexpr std::string_view kLogModule = "config_render::dns_override";

bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return is_space(c); });
}

// The configuration's dns mapping; a missing or non-mapping dns becomes an
// empty mapping (in place, or appended).
yaml::Mapping& dns_slot(yaml::Mapping& config) {
  yaml::YamlValue& slot = config.get_or_insert("dns");
  if (!slot.is_mapping()) slot = yaml::Mapping();
  return slot.as_mapping();
}

void apply_hosts(yaml::Mapping& config, yaml::Mapping& document, AppliedOverride& applied) {
  std::optional<yaml::YamlValue> hosts = document.remove("hosts");
  if (!hosts || !hosts->is_mapping() || hosts->as_mapping().empty()) return;
  applied.insert("hosts", *hosts);
  config.insert("hosts", std::move(*hosts));
  QN_LOG_DEBUG(logging::LogCategory::Core, "apply hosts configuration");
}

void apply_dns_section(yaml::Mapping& config, yaml::Mapping section, AppliedOverride& applied) {
  retain_meaningful_values(section);
  // Recorded before the loop moves the values out, and before the default range is added, which
  // therefore does not show up as applied.
  if (!section.empty()) applied.insert("dns", section);
  // Even an empty section gets here, so the configuration ends up with a dns mapping in any case.
  yaml::Mapping& dns = dns_slot(config);
  for (auto& entry : section) dns.insert(entry.key(), std::move(entry.value));
  ensure_fake_ip_range6(dns);
  QN_LOG_DEBUG(logging::LogCategory::Core, "apply dns_config.yaml");
}

}  // namespace

bool is_meaningful(const yaml::YamlValue& value) {
  switch (value.kind()) {
    case yaml::Kind::kNull:
      return false;
    case yaml::Kind::kBool:
      // A false is not meaningful, so ipv6: false in the document leaves the configuration's own
      // ipv6 untouched.
      return value.as_bool();
    case yaml::Kind::kString:
      return !is_blank(value.as_str());
    case yaml::Kind::kSequence:
      return !value.as_sequence().empty();
    case yaml::Kind::kMapping:
      return !value.as_mapping().empty();
    default:
      // Numbers land here, so a zero counts as a value.
      return true;
  }
}

void retain_meaningful_values(yaml::Mapping& mapping) {
  bool all = std::all_of(mapping.begin(), mapping.end(), [](const auto& e) { return is_meaningful(e.value); });
  if (all) return;
  yaml::Mapping kept;
  for (auto& entry : mapping) {
    if (is_meaningful(entry.value)) kept.insert(entry.key(), std::move(entry.value));
  }
  mapping = std::move(kept);
}

void ensure_fake_ip_range6(yaml::Mapping& dns) {
  const yaml::YamlValue* ipv6 = dns.find("ipv6");
  if (ipv6 == nullptr || !ipv6->is_bool() || !ipv6->as_bool()) return;
  const yaml::YamlValue* mode = dns.find("enhanced-mode");
  // A missing enhanced-mode counts as fake-ip; only a different string stops the default.
  if (mode != nullptr && mode->is_string() && mode->as_str() != "fake-ip") return;
  const yaml::YamlValue* range = dns.find("fake-ip-range6");
  if (range != nullptr && range->is_string() && !is_blank(range->as_str())) return;
  dns.insert("fake-ip-range6", "2001:2::0/64");
}

std::pair<yaml::Mapping, AppliedOverride> apply_dns_override(yaml::Mapping config, yaml::Mapping document) {
  AppliedOverride applied;
  apply_hosts(config, document, applied);
  std::optional<yaml::YamlValue> dns = document.remove("dns");
  if (!dns) {
    // A dns key that is present but not a mapping skips both branches: the DNS section is left
    // alone, while hosts has already been applied.
    apply_dns_section(config, std::move(document), applied);
  } else if (dns->is_mapping()) {
    apply_dns_section(config, std::move(dns->as_mapping()), applied);
  }
  return {std::move(config), std::move(applied)};
}

}  // namespace config_render
