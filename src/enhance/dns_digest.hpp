#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "json/value.hpp"
#include "yaml/value.hpp"

namespace dns {

// SHA-256 (lower-case hex) of the uid, one zero byte and the compact
// sorted-key JSON of the profile's proxy-server-nameserver,
// proxy-server-nameserver-policy and nameserver-policy entries; none when
// `dns` is not a mapping or holds none of them. Fails when a value has no
// JSON form.
Result<std::optional<std::string>> settings_digest(std::string_view profile_uid, const yaml::Mapping& config);

// A YAML value in the JSON data model: tagged values as a one-key object
// "!tag", keys as text ("key must be a string" for null or collection keys).
Result<json::JsonValue> to_json(const yaml::YamlValue& value);

}  // namespace dns
