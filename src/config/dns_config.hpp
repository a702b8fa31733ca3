#pragma once

#include <filesystem>
#include <string_view>

#include "error/result.hpp"
#include "runtime/task.hpp"
#include "yaml/value.hpp"

namespace dns {

inline constexpr std::string_view kDnsConfigFile = "dns_config.yaml";
inline constexpr std::string_view kDnsConfigHeader = "# Tarnwell DNS Config";

// The DNS override document a new data home starts with: a `dns` section in
// fake-ip mode with public resolvers and an empty `hosts`.
yaml::Mapping default_dns_config();

// Writes the default document with its header into the home when the file
// does not exist yet; an existing file is left untouched.
runtime::Task<Status> create_default_dns_config(std::filesystem::path home);

}  // namespace dns
