/*
 * Turns a failed YAML read into an exception that carries the path, the message and the position.
 * Readers call yaml_invalid_type, which describes the offending node and passes on to yaml_fail,
 * the one place that throws; to_error later builds the Error from the stored parts.
 */
#include "record/yaml_path.hpp"

#include <fmt/format.h>

#include "json/failure.hpp"
#include "json/float_text.hpp"
#include "yaml/error.hpp"
#include "yaml/resolver.hpp"

namespace record {

std::string YamlPath::text() const {
  std::string out = ".";
  for (const auto& segment : segments_) {
    if (const auto* key = std::get_if<std::string_view>(&segment)) {
      out = yaml::path_key(out, *key);
    } else {
      out = yaml::path_index(out, std::get<std::size_t>(segment));
    }
  }
  return out;
}

Error YamlFailure::to_error() const { return yaml::read_error(path_, message_, mark_); }

void yaml_fail(const YamlPath& path, const yaml::Node& at, std::string message) {
  // The path is rendered now because its segments are views into the document, while the exception
  // must own its text.
  throw YamlFailure(path.text(), std::move(message), at.mark);
}

std::string describe_node(const yaml::Node& node) {
  if (node.kind == yaml::NodeKind::kSequence) return "sequence";
  if (node.kind == yaml::NodeKind::kMapping) return "map";
  if (!node.is_plain()) return json::describe_string(node.text);
  const yaml::YamlValue v = yaml::resolve_plain(node.text);
  switch (v.kind()) {
    case yaml::Kind::kNull:
      return "unit value";
    case yaml::Kind::kBool:
      return json::describe_bool(v.as_bool());
    case yaml::Kind::kInt:
      return fmt::format("integer `{}`", *v.to_i64());
    case yaml::Kind::kUInt:
      return fmt::format("integer `{}`", *v.to_u64());
    case yaml::Kind::kFloat:
      return fmt::format("floating point `{}`", json::float_message_text(v.as_float()));
    // Plain text that resolves to a string is described like a quoted one.
    default:
      return json::describe_string(node.text);
  }
}

void yaml_invalid_type(const YamlPath& path, const yaml::Node& node, std::string_view expected) {
  // A plain 5 read as a bool gives "invalid type: integer `5`, expected a boolean".
  yaml_fail(path, node, fmt::format("invalid type: {}, expected {}", describe_node(node), expected));
}

}  // namespace record
