#pragma once

#include "error/result.hpp"
#include "json/value.hpp"
#include "yaml/document.hpp"
#include "yaml/value.hpp"

namespace record {

// YAML value to JSON value: mappings become objects (a scalar key becomes
// its text; a sequence or mapping key cannot be converted and fails),
// sequences arrays, tagged values an object of the one tag ("!tag") and its
// value.
Result<json::JsonValue> json_from_yaml(const yaml::YamlValue& value);

// JSON value to YAML value; objects keep their order.
yaml::YamlValue yaml_from_json(const json::JsonValue& value);

// A node as written to a JSON value: plain scalars as they resolve, other
// scalars as text; of repeated keys the later wins.
json::JsonValue json_from_node(const yaml::Node& node);

}  // namespace record
