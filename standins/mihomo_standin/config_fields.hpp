#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "error/result.hpp"
#include "yaml/value.hpp"

namespace standin {

// Typed reads of one mapping key the way the core's YAML decoding treats
// them: absent or null keeps the default, a wrong kind is an unmarshal error.
Result<std::optional<std::int64_t>> read_int(const yaml::YamlValue& map, std::string_view key);
Result<std::optional<bool>> read_bool(const yaml::YamlValue& map, std::string_view key);
Result<std::optional<std::string>> read_string(const yaml::YamlValue& map, std::string_view key);
Result<std::vector<std::string>> read_strings(const yaml::YamlValue& map, std::string_view key);

// Assign-if-present forms for the common case.
Status assign(const yaml::YamlValue& map, std::string_view key, int& out);
Status assign(const yaml::YamlValue& map, std::string_view key, bool& out);
Status assign(const yaml::YamlValue& map, std::string_view key, std::string& out);

std::string scalar_text(const yaml::YamlValue& value);
boost::json::value to_json(const yaml::YamlValue& value);

}  // namespace standin
