/*
 * Converts YAML values into C++ scalars, string lists and JSON for the section parsers. The read
 * functions look a key up through one helper that treats null as absent, and return an empty
 * optional, or an empty list, when there is nothing to read. The assign overloads build on them
 * and leave their output untouched in that case, so a caller's struct initialisers serve as the
 * defaults.
 */
#include "mihomo_standin/config_fields.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <fmt/format.h>

namespace standin {
namespace {

std::string_view yaml_tag(const yaml::YamlValue& value) {
  switch (value.kind()) {
    case yaml::Kind::kNull:
      return "!!null";
    case yaml::Kind::kBool:
      return "!!bool";
    case yaml::Kind::kInt:
    case yaml::Kind::kUInt:
      return "!!int";
    case yaml::Kind::kFloat:
      return "!!float";
    case yaml::Kind::kString:
      return "!!str";
    case yaml::Kind::kSequence:
      return "!!seq";
    case yaml::Kind::kMapping:
      return "!!map";
    case yaml::Kind::kTagged:
      return "!!tag";
  }
  return "!!str";
}

// A string `abc` read as a bool gives "cannot unmarshal !!str `abc` into bool". Sequences and
// mappings have no one-line text, so just their tag is shown.
Error unmarshal_error(const yaml::YamlValue& value, std::string_view into) {
  std::string shown = value.is_sequence() || value.is_mapping() ? "" : " `" + scalar_text(value) + "`";
  return Error(fmt::format("yaml: unmarshal errors:\n  cannot unmarshal {}{} into {}", yaml_tag(value), shown, into));
}

// The pointer refers into `map`, so it is valid only as long as that value is.
const yaml::YamlValue* present(const yaml::YamlValue& map, std::string_view key) {
  const yaml::YamlValue* value = map.get(key);
  return value && !value->is_null() ? value : nullptr;
}

}  // namespace

// Calls to_i64 and to_u64 without testing the result, relying on kind() having named the matching
// integer type. Null, sequences and mappings give an empty string, so callers that must refuse
// them check the kind first.
std::string scalar_text(const yaml::YamlValue& value) {
  switch (value.kind()) {
    case yaml::Kind::kBool:
      return value.as_bool() ? "true" : "false";
    case yaml::Kind::kInt:
      return std::to_string(*value.to_i64());
    case yaml::Kind::kUInt:
      return std::to_string(*value.to_u64());
    case yaml::Kind::kFloat:
      return fmt::format("{}", value.as_float());
    case yaml::Kind::kString:
      return std::string(value.as_str());
    default:
      return "";
  }
}

Result<std::optional<std::int64_t>> read_int(const yaml::YamlValue& map, std::string_view key) {
  const yaml::YamlValue* value = present(map, key);
  if (!value) return std::optional<std::int64_t>{};
  if (auto i = value->to_i64()) return std::optional<std::int64_t>{*i};
  return unmarshal_error(*value, "int");
}

Result<std::optional<bool>> read_bool(const yaml::YamlValue& map, std::string_view key) {
  const yaml::YamlValue* value = present(map, key);
  if (!value) return std::optional<bool>{};
  if (value->is_bool()) return std::optional<bool>{value->as_bool()};
  return unmarshal_error(*value, "bool");
}

// Any plain scalar is accepted and turned into text, so an unquoted 8080 reads as "8080" and true
// as "true".
Result<std::optional<std::string>> read_string(const yaml::YamlValue& map, std::string_view key) {
  const yaml::YamlValue* value = present(map, key);
  if (!value) return std::optional<std::string>{};
  if (value->is_sequence() || value->is_mapping()) return unmarshal_error(*value, "string");
  return std::optional<std::string>{scalar_text(*value)};
}

Result<std::vector<std::string>> read_strings(const yaml::YamlValue& map, std::string_view key) {
  std::vector<std::string> out;
  const yaml::YamlValue* value = present(map, key);
  if (!value) return out;
  if (!value->is_sequence()) return unmarshal_error(*value, "[]string");
  for (const auto& item : value->as_sequence()) {
    // One nested list or mapping fails the whole read. A null item is kept as an empty string, so
    // positions in the result match those in the file.
    if (item.is_sequence() || item.is_mapping()) return unmarshal_error(item, "string");
    out.push_back(scalar_text(item));
  }
  return out;
}

// The optional separates a written zero from a missing key: `timeout: 0` replaces a default of
// 5000, while a bare `timeout:` keeps it. On an error `out` is unchanged.
Status assign(const yaml::YamlValue& map, std::string_view key, int& out) {
  QN_TRY(auto value, read_int(map, key));
  if (value) out = static_cast<int>(*value);
  return {};
}

Status assign(const yaml::YamlValue& map, std::string_view key, bool& out) {
  QN_TRY(auto value, read_bool(map, key));
  if (value) out = *value;
  return {};
}

Status assign(const yaml::YamlValue& map, std::string_view key, std::string& out) {
  QN_TRY(auto value, read_string(map, key));
  if (value) out = std::move(*value);
  return {};
}

// Recurses through sequences and mappings, so the depth of the input sets the depth of the calls.
boost::json::value to_json(const yaml::YamlValue& value) {
  switch (value.kind()) {
    case yaml::Kind::kNull:
      return nullptr;
    case yaml::Kind::kBool:
      return value.as_bool();
    case yaml::Kind::kInt:
      return *value.to_i64();
    case yaml::Kind::kUInt:
      return *value.to_u64();
    case yaml::Kind::kFloat:
      return value.as_float();
    case yaml::Kind::kString:
      return boost::json::string(value.as_str());
    case yaml::Kind::kSequence: {
      boost::json::array out;
      for (const auto& item : value.as_sequence()) out.push_back(to_json(item));
      return out;
    }
    case yaml::Kind::kMapping: {
      boost::json::object out;
      // JSON keys must be strings, so scalar keys become text. Keys that differ only in kind, such
      // as 1 and "1", fall on the same entry and the later one wins.
      for (const auto& entry : value.as_mapping()) out[scalar_text(entry.key())] = to_json(entry.value);
      return out;
    }
    // The tag is dropped and just the value under it is converted.
    case yaml::Kind::kTagged:
      return to_json(value.as_tagged().value);
  }
  return nullptr;
}

}  // namespace standin
