/*
 * Parses `proxy-providers` and `rule-providers`, which share the vehicle type, the rules for where
 * a provider's file lives and the check that keeps downloaded files inside permitted directories.
 * Each section function walks its mapping in order, hands every entry to a parser for one provider
 * and wraps a failure with that provider's name. The first bad entry fails the whole section.
 * Apart from environment variables that relax the path check, results depend only on the config
 * and the home directory.
 */
#include "mihomo_standin/config_sections.hpp"

#include <cstdlib>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "mihomo_standin/ascii.hpp"
#include "mihomo_standin/config_fields.hpp"
#include "mihomo_standin/config_proxies.hpp"
#include "mihomo_standin/delay_test.hpp"
#include "mihomo_standin/name_filter.hpp"

namespace standin {
namespace {

namespace fs = std::filesystem;
using yaml::YamlValue;

// Accepts 1, t and true in any letter case; an unset variable or any other text is false.
bool env_true(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return false;
  std::string v = ascii_lower(value);
  return v == "1" || v == "t" || v == "true";
}

// Gives 32 lower-case hex digits. The 02x format keeps the leading zero of small bytes, so 0x0a
// becomes "0a" and the length stays fixed.
std::string md5_hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  std::string out;
  for (unsigned i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

// SAFE_PATHS is written as the system's PATH is.
#ifdef _WIN32
constexpr char kPathListSeparator = ';';
#else
constexpr char kPathListSeparator = ':';
#endif

// Works on the path text alone, so neither path has to exist. With home /h/a, the path /h/a/../b
// normalises to /h/b, which is ../b from home and is refused. Home itself gives "." and passes,
// and paths with no common root give an empty result and fail.
bool is_subpath(const fs::path& path, const fs::path& home) {
  auto rel = path.lexically_normal().lexically_relative(home.lexically_normal());
  return !rel.empty() && *rel.begin() != "..";
}

// Providers' own files must stay inside the home unless the user opted out.
Status check_safe_path(const fs::path& path, const fs::path& home) {
  if (env_true("SKIP_SAFE_PATH_CHECK") || is_subpath(path, home)) return {};
  if (const char* safe = std::getenv("SAFE_PATHS")) {
    std::string_view list = safe;
    std::size_t start = 0;
    // For "/a:/b", five characters long, the entries start at 0 and 3; start then becomes 6 and
    // the loop ends.
    while (start <= list.size()) {
      std::size_t end = list.find(kPathListSeparator, start);
      if (end == std::string_view::npos) end = list.size();
      std::string dir(list.substr(start, end - start));
      // Empty entries, as in "/a::/b", name no directory and are skipped.
      if (!dir.empty() && is_subpath(path, dir)) return {};
      start = end + 1;
    }
  }
  return Error(fmt::format("path is not subpath of home directory: {}", path.lexically_normal().string()));
}

Result<Vehicle> parse_vehicle(const YamlValue& item) {
  QN_TRY(auto type, read_string(item, "type"));
  std::string t = type.value_or("");
  if (t == "http") return Vehicle::http;
  if (t == "file") return Vehicle::file;
  if (t == "inline") return Vehicle::inline_payload;
  return Error(fmt::format("unsupport vehicle type: {}", t));
}

// Inline providers have no file and get an empty path. A file provider must name its path, while
// an http provider without one gets a name made from its URL, so the same URL leads to the same
// file on every run. `kind` keeps proxy and rule downloads in separate directories under home.
Result<fs::path> provider_path(const YamlValue& item, Vehicle vehicle, std::string_view kind, const std::string& url,
                               const fs::path& home) {
  QN_TRY(auto path, read_string(item, "path"));
  if (vehicle == Vehicle::inline_payload) return fs::path();
  if (!path || path->empty()) {
    if (vehicle == Vehicle::file) return Error("missing path");
    return home / kind / md5_hex(url);
  }
  fs::path resolved = fs::path(*path).is_absolute() ? fs::path(*path) : home / *path;
  // The generated path above lies under home by construction, so just a path written in the config
  // needs this check.
  if (vehicle == Vehicle::http) QN_CHECK(check_safe_path(resolved, home));
  return resolved.lexically_normal();
}

}  // namespace

namespace {

Result<ProxyProviderSpec> parse_proxy_provider(const std::string& name, const YamlValue& item, const fs::path& home) {
  ProxyProviderSpec spec;
  spec.name = name;
  if (name == "default") return Error("can not defined a provider called `default`");
  // An entry that is not a mapping has no type, so it reports the same text as an empty one.
  if (!item.is_mapping()) return Error("unsupport vehicle type: ");
  QN_TRY(spec.vehicle, parse_vehicle(item));
  QN_CHECK(assign(item, "url", spec.url));
  QN_CHECK(assign(item, "interval", spec.interval));
  QN_CHECK(assign(item, "filter", spec.filter));
  QN_CHECK(assign(item, "exclude-filter", spec.exclude_filter));
  // Checked here so that a bad pattern fails the config load, with the provider's name attached by
  // the caller.
  QN_CHECK(NameFilter::check(spec.filter));
  QN_CHECK(NameFilter::check(spec.exclude_filter));
  // Has to come before provider_path, which hashes the URL when no path is given.
  if (spec.vehicle == Vehicle::http && spec.url.empty()) return Error("missing url");
  QN_TRY(spec.path, provider_path(item, spec.vehicle, "proxies", spec.url, home));
  if (const YamlValue* hc = item.get("health-check"); hc && hc->is_mapping()) {
    HealthCheckSpec& h = spec.health_check;
    QN_CHECK(assign(*hc, "enable", h.enable));
    QN_CHECK(assign(*hc, "url", h.url));
    QN_CHECK(assign(*hc, "interval", h.interval));
    QN_CHECK(assign(*hc, "timeout", h.timeout));
    QN_CHECK(assign(*hc, "lazy", h.lazy));
    QN_CHECK(assign(*hc, "expected-status", h.expected_status));
    // Unlike the group interval, a written 0 also becomes 300 once the check is enabled.
    if (h.enable && h.interval == 0) h.interval = 300;
    if (h.expected_status.empty()) h.expected_status = "*";
    // Applies even with `enable: false`, so a malformed status is refused in a disabled check too.
    if (!parse_expected_status(h.expected_status)) return Error("expected status is invalid");
  }
  if (spec.vehicle == Vehicle::inline_payload) {
    // Inline entries go through the same parser as the top-level `proxies` list.
    QN_TRY(spec.payload, parse_proxy_list(item.get("payload")));
  }
  return spec;
}

}  // namespace

Result<std::vector<ProxyProviderSpec>> parse_proxy_providers(const YamlValue& root, const fs::path& home) {
  std::vector<ProxyProviderSpec> out;
  const YamlValue* providers = root.get("proxy-providers");
  // A section that is missing or not a mapping counts as having no providers, whereas parse_groups
  // reports a wrong kind as an error.
  if (!providers || !providers->is_mapping()) return out;
  for (const auto& entry : providers->as_mapping()) {
    std::string name = scalar_text(entry.key());
    auto spec = parse_proxy_provider(name, entry.value, home);
    if (!spec.ok()) {
      return Error(fmt::format("parse proxy provider {} error: {}", name, spec.error().message()));
    }
    out.push_back(std::move(*spec));
  }
  return out;
}

namespace {

Result<RuleProviderSpec> parse_rule_provider(const std::string& name, const YamlValue& item, const fs::path& home) {
  RuleProviderSpec spec;
  spec.name = name;
  if (!item.is_mapping()) return Error("unsupport vehicle type: ");
  QN_TRY(spec.vehicle, parse_vehicle(item));
  QN_TRY(auto behavior, read_string(item, "behavior"));
  // There is no default behavior: leaving the key out ends in the unsupported error with an empty
  // name.
  std::string b = behavior.value_or("");
  if (b == "domain")
    spec.behavior = "Domain";
  else if (b == "ipcidr")
    spec.behavior = "IPCIDR";
  else if (b == "classical")
    spec.behavior = "Classical";
  else
    return Error(fmt::format("unsupported behavior type: {}", b));
  QN_TRY(auto format, read_string(item, "format"));
  // The default covers a missing key only; an empty string is refused below.
  std::string f = format.value_or("yaml");
  // Tested first, so an inline provider ignores the format text, even an unknown one.
  if (spec.vehicle == Vehicle::inline_payload)
    spec.format = "";
  else if (f == "yaml")
    spec.format = "YamlRule";
  else if (f == "text")
    spec.format = "TextRule";
  else if (f == "mrs")
    spec.format = "MrsRule";
  else
    return Error(fmt::format("unsupported format type: {}", f));
  QN_CHECK(assign(item, "url", spec.url));
  QN_CHECK(assign(item, "interval", spec.interval));
  if (spec.vehicle == Vehicle::http && spec.url.empty()) return Error("missing url");
  QN_TRY(spec.path, provider_path(item, spec.vehicle, "rules", spec.url, home));
  if (spec.vehicle == Vehicle::inline_payload) {
    QN_TRY(spec.payload, read_strings(item, "payload"));
  }
  return spec;
}

}  // namespace

Result<std::vector<RuleProviderSpec>> parse_rule_providers(const YamlValue& root, const fs::path& home) {
  std::vector<RuleProviderSpec> out;
  const YamlValue* providers = root.get("rule-providers");
  if (!providers || !providers->is_mapping()) return out;
  for (const auto& entry : providers->as_mapping()) {
    std::string name = scalar_text(entry.key());
    auto spec = parse_rule_provider(name, entry.value, home);
    if (!spec.ok()) return Error(fmt::format("parse rule provider {} error: {}", name, spec.error().message()));
    out.push_back(std::move(*spec));
  }
  return out;
}

}  // namespace standin
