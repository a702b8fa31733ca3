/*
 * Clean-up passes for a rendered configuration. Each pass takes the mapping by value, edits it and
 * hands it back, so passes chain by moving, and a section that is absent or of the wrong type goes
 * through unchanged. The bind address pass strips white space and brackets, then tries three
 * loopback tests in turn. The pruning pass first gathers the defined names and only then filters
 * the groups against them.
 */
#include "config_render/normalize.hpp"

#include <boost/asio/ip/address_v6.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "config_render/name_set.hpp"
#include "tristr/tristr.hpp"

namespace config_render {

yaml::Mapping default_tun_mtu(yaml::Mapping config) {
  yaml::YamlValue* tun = config.find("tun");
  if (tun == nullptr || !tun->is_mapping()) return config;
  yaml::Mapping& fields = tun->as_mapping();
  const yaml::YamlValue* mtu = fields.find("mtu");
  // An explicit null counts as unset, while a value of another kind, even a string, is kept.
  if (mtu == nullptr || mtu->is_null()) fields.insert("mtu", 1500);
  return config;
}

namespace {

// The result is a view into the caller's text, so that buffer must outlive it; text of nothing but
// white space gives an empty view.
std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Folds only A to Z and needs the exact length, so "LocalHost" matches and "localhost." does not.
bool is_localhost(std::string_view text) {
  constexpr std::string_view kLocalhost = "localhost";
  if (text.size() != kLocalhost.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != kLocalhost[i]) return false;
  }
  return true;
}

// An unsigned 32-bit decimal number: digits with an optional leading '+'.
std::optional<std::uint32_t> parse_u32(std::string_view part) {
  // Only one sign is removed: "+127" reads as 127, while "+" and "++1" fail.
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + std::uint64_t(c - '0');
    // Testing after each digit keeps the value below 2^32 before the next multiplication, so the
    // 64-bit sum cannot wrap however long the text is: 4294967295 passes, 4294967296 is refused.
    if (value > 0xFFFFFFFFULL) return std::nullopt;
  }
  return std::uint32_t(value);
}

// 127.x forms of two to four dotted numbers, as classic inet_aton reads them.
bool is_short_form_loopback(std::string_view text) {
  std::vector<std::uint32_t> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    auto part = parse_u32(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    // An empty part fails to parse, which refuses "127..1" and a trailing dot as in "127.1.".
    if (!part) return false;
    parts.push_back(*part);
    if (parts.size() > 4) return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() < 2 || parts[0] != 127) return false;
  if (parts.size() == 4) return parts[1] < 256 && parts[2] < 256 && parts[3] < 256;
  if (parts.size() == 3) return parts[1] < 256 && parts[2] < 65536;
  return parts[1] < 16777216;
}

// IPv4 forms are is_short_form_loopback's: Windows' address parser would
// also read a bare number or a scope suffix, so only the characters of an
// IPv6 address reach it.
bool is_ipv6_loopback(const std::string& text) {
  const bool ipv6_characters = std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
  });
  // Empty text passes the character test, so the colon requirement is what refuses it, along with
  // bare numbers and dotted IPv4.
  if (!ipv6_characters || text.find(':') == std::string::npos) return false;
  boost::system::error_code ec;
  // The error_code overload reports bad text without throwing. The parsed address is compared, so
  // "0:0:0:0:0:0:0:1" counts just as "::1" does.
  const auto address = boost::asio::ip::make_address_v6(text, ec);
  return !ec && address.is_loopback();
}

// Adds to the set without clearing it, so calls accumulate. A bare string defines a name only in
// "proxies"; in another list it is skipped.
void collect_names(const yaml::Mapping& config, std::string_view key, NameSet& names) {
  const yaml::YamlValue* list = config.find(key);
  if (list == nullptr || !list->is_sequence()) return;
  for (const auto& entry : list->as_sequence()) {
    if (entry.is_string()) {
      if (key == "proxies") names.insert(entry.as_string());
      continue;
    }
    const yaml::YamlValue* name = entry.get("name");
    if (name != nullptr && name->is_string()) names.insert(name->as_string());
  }
}

NameSet provider_names(const yaml::Mapping& config) {
  NameSet names;
  const yaml::YamlValue* providers = config.find("proxy-providers");
  if (providers == nullptr || !providers->is_mapping()) return names;
  for (const auto& entry : providers->as_mapping()) {
    if (entry.key().is_string()) names.insert(entry.key().as_string());
  }
  return names;
}

// "use" is filtered first because what survives decides about "proxies": a group left with at
// least one provider keeps its proxies list as it is. With only provider a defined, use [a, b]
// becomes [a] and proxies is not touched.
void prune_group(yaml::Mapping& group, const NameSet& providers, const NameSet& known) {
  bool uses_provider = false;
  yaml::YamlValue* use = group.find("use");
  if (use != nullptr && use->is_sequence()) {
    std::erase_if(use->as_sequence(),
                  [&](const yaml::YamlValue& v) { return !v.is_string() || !providers.contains(v.as_str()); });
    uses_provider = !use->as_sequence().empty();
  }
  yaml::YamlValue* proxies = group.find("proxies");
  if (uses_provider || proxies == nullptr || !proxies->is_sequence()) return;
  // Entries that are not strings stay here, whereas the filter on "use" drops them.
  std::erase_if(proxies->as_sequence(),
                [&](const yaml::YamlValue& v) { return v.is_string() && !known.contains(v.as_str()); });
}

}  // namespace

bool is_loopback_bind_address(std::string_view address) {
  std::string_view text = trim(address);
  // The size test comes first so that front() and back() are not called on empty text. Brackets
  // come off after trimming, so " [::1] " becomes "::1".
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  return is_localhost(text) || is_ipv6_loopback(std::string(text)) || is_short_form_loopback(text);
}

yaml::Mapping normalize_lan_bind_address(yaml::Mapping config) {
  const yaml::YamlValue* allow_lan = config.find("allow-lan");
  // Only a real boolean true counts; an allow-lan written as a string leaves the address alone.
  if (allow_lan == nullptr || !allow_lan->is_bool() || !allow_lan->as_bool()) return config;
  yaml::YamlValue* address = config.find("bind-address");
  if (address == nullptr || !address->is_string()) return config;
  if (is_loopback_bind_address(address->as_str())) *address = yaml::YamlValue("*");
  return config;
}

yaml::Mapping prune_group_references(yaml::Mapping config) {
  NameSet providers = provider_names(config);
  // Starting from the providers lets a group's proxies list name a provider as well. Group names
  // are collected before any group is pruned, so groups may refer to each other in either order.
  NameSet known = providers;
  collect_names(config, "proxies", known);
  collect_names(config, "proxy-groups", known);
  for (std::string_view name : BUILTIN_POLICY_NAMES) known.insert(TriStr(name));
  yaml::YamlValue* groups = config.find("proxy-groups");
  if (groups == nullptr || !groups->is_sequence()) return config;
  for (auto& group : groups->as_sequence()) {
    if (group.is_mapping()) prune_group(group.as_mapping(), providers, known);
  }
  return config;
}

}  // namespace config_render
