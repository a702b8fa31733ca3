#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "error/error.hpp"
#include "runtime_bundle/runtime_bundle.hpp"
#include "yaml/value.hpp"

namespace runtime_bundle::detail {

// Visited in this order by every operation.
inline constexpr std::array<std::string_view, 2> kProviderSections = {"proxy-providers", "rule-providers"};
inline constexpr std::array<std::string_view, 6> kGeodataFiles = {"Country.mmdb", "ASN.mmdb",     "geoip.dat",
                                                                  "geosite.dat",  "geoip.metadb", "GeoSite.dat"};

Error bundle_error(RuntimeBundleErrorKind kind, std::string message);
Error io_error(const std::error_code& code);
Error path_error(RuntimeBundleErrorKind kind, std::string_view format_before, const std::filesystem::path& path);

// The lossy text of a path.
std::string path_text(const std::filesystem::path& path);
// A provider key in the diagnostic form of YAML values: String("name").
std::string key_diagnostic(const yaml::YamlValue& key);
// The value under an explicit tag.
const yaml::YamlValue& untag(const yaml::YamlValue& value);
yaml::YamlValue& untag(yaml::YamlValue& value);
// A string field of a (possibly tagged) mapping, or null.
std::optional<std::string_view> string_field(const yaml::YamlValue& mapping, std::string_view key);

}  // namespace runtime_bundle::detail
