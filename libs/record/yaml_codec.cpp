/*
 * Reads booleans, doubles and JSON values from YAML nodes. The first two resolve plain text and
 * check the result's type; a mismatch throws through yaml_invalid_type, so `out` is assigned only
 * on success.
 */
#include "record/yaml_codec.hpp"

namespace record {

void YamlCodec<bool>::read(const yaml::Node& node, bool& out, YamlPath& path) {
  if (!node.is_plain()) yaml_invalid_type(path, node, "a boolean");
  const yaml::YamlValue v = yaml::resolve_plain(node.text);
  if (!v.is_bool()) yaml_invalid_type(path, node, "a boolean");
  out = v.as_bool();
}

void YamlCodec<double>::read(const yaml::Node& node, double& out, YamlPath& path) {
  if (!node.is_plain()) yaml_invalid_type(path, node, "f64");
  const std::optional<double> v = yaml::resolve_plain(node.text).to_f64();
  if (!v) yaml_invalid_type(path, node, "f64");
  out = *v;
}

void YamlCodec<json::JsonValue>::read(const yaml::Node& node, json::JsonValue& out, YamlPath&) {
  // The path goes unused because this conversion reports no failure.
  out = json_from_node(node);
}

}  // namespace record
