// The value tree to and from the configuration's YAML values, on the
// program's side of the engine module.
#include <cmath>

#include <fmt/format.h>

#include "json/float_text.hpp"
#include "profile_script/json_value.hpp"

namespace profile_script {

namespace {

Error nesting_error() { return Error(fmt::format("nesting deeper than {} levels", kMaxNestingDepth)); }

// A tag keeps one leading '!' in the key whether or not it was stored.
std::string tag_key(std::string_view tag) {
  if (tag.size() > 1 && tag.front() == '!') tag.remove_prefix(1);
  std::string key = "!";
  key.append(tag);
  return key;
}

Result<JsonValue> tree_of(const yaml::YamlValue& value, std::size_t depth);

Result<JsonValue> object_of(const yaml::Mapping& mapping, std::size_t depth) {
  std::vector<JsonMember> members;
  members.reserve(mapping.size());
  for (const auto& entry : mapping) {
    QN_TRY(std::string key, json_key_text(entry.key()));
    QN_TRY(JsonValue value, tree_of(entry.value, depth + 1));
    members.push_back(JsonMember{std::move(key), std::move(value)});
  }
  return JsonValue(JsonObject::from_members(std::move(members)));
}

Result<JsonValue> tree_of(const yaml::YamlValue& value, std::size_t depth) {
  if (depth > kMaxNestingDepth) return nesting_error();
  switch (value.kind()) {
    case yaml::Kind::kNull:
      return JsonValue();
    case yaml::Kind::kBool:
      return JsonValue(value.as_bool());
    case yaml::Kind::kInt:
      return JsonValue(*value.to_i64());
    case yaml::Kind::kUInt:
      return JsonValue(*value.to_u64());
    case yaml::Kind::kFloat:
      return JsonValue(value.as_float());
    case yaml::Kind::kString:
      return JsonValue(std::string(value.as_str()));
    case yaml::Kind::kSequence: {
      JsonArray array;
      array.reserve(value.as_sequence().size());
      for (const auto& element : value.as_sequence()) {
        QN_TRY(JsonValue converted, tree_of(element, depth + 1));
        array.push_back(std::move(converted));
      }
      return JsonValue(std::move(array));
    }
    case yaml::Kind::kMapping:
      return object_of(value.as_mapping(), depth);
    case yaml::Kind::kTagged: {
      QN_TRY(JsonValue inner, tree_of(value.as_tagged().value, depth + 1));
      JsonObject object;
      object.insert(tag_key(value.as_tagged().tag), std::move(inner));
      return JsonValue(std::move(object));
    }
  }
  return JsonValue();
}

yaml::YamlValue yaml_of(JsonValue&& value);

yaml::Mapping mapping_of(JsonObject&& object) {
  auto members = std::move(object).take_members();
  yaml::Mapping mapping;
  mapping.reserve(members.size());
  for (auto& member : members) {
    mapping.try_insert(yaml::YamlValue(std::move(member.key)), yaml_of(std::move(member.value)));
  }
  return mapping;
}

yaml::YamlValue yaml_of(JsonValue&& value) {
  struct Visit {
    yaml::YamlValue operator()(std::nullptr_t) const { return {}; }
    yaml::YamlValue operator()(bool b) const { return b; }
    yaml::YamlValue operator()(std::uint64_t u) const { return u; }
    yaml::YamlValue operator()(std::int64_t i) const { return i; }
    yaml::YamlValue operator()(double f) const { return f; }
    yaml::YamlValue operator()(std::string& s) const { return yaml::YamlValue(std::move(s)); }
    yaml::YamlValue operator()(JsonArray& array) const {
      yaml::Sequence sequence;
      sequence.reserve(array.size());
      for (auto& element : array) sequence.push_back(yaml_of(std::move(element)));
      return sequence;
    }
    yaml::YamlValue operator()(JsonObject& object) const { return mapping_of(std::move(object)); }
  };
  auto storage = std::move(value).take_storage();
  return std::visit(Visit{}, storage);
}

std::string_view yaml_kind_name(const JsonValue& value) {
  struct Visit {
    std::string_view operator()(std::nullptr_t) const { return "null"; }
    std::string_view operator()(bool) const { return "boolean"; }
    std::string_view operator()(std::uint64_t) const { return "integer"; }
    std::string_view operator()(std::int64_t) const { return "integer"; }
    std::string_view operator()(double) const { return "floating point"; }
    std::string_view operator()(const std::string&) const { return "string"; }
    std::string_view operator()(const JsonArray&) const { return "sequence"; }
    std::string_view operator()(const JsonObject&) const { return "map"; }
  };
  return std::visit(Visit{}, value.storage());
}

}  // namespace

Result<JsonValue> JsonValue::from_mapping(const yaml::Mapping& mapping) { return object_of(mapping, 0); }

Result<yaml::Mapping> JsonValue::into_mapping() && {
  auto* object = std::get_if<JsonObject>(&storage_);
  if (object == nullptr) {
    return Error(fmt::format("invalid type: {}, expected a YAML mapping", yaml_kind_name(*this)));
  }
  return mapping_of(std::move(*object));
}

Result<std::string> json_key_text(const yaml::YamlValue& key) {
  switch (key.kind()) {
    case yaml::Kind::kString:
      return std::string(key.as_str());
    case yaml::Kind::kBool:
      return std::string(key.as_bool() ? "true" : "false");
    case yaml::Kind::kInt:
      return std::to_string(*key.to_i64());
    case yaml::Kind::kUInt:
      return std::to_string(*key.to_u64());
    case yaml::Kind::kFloat:
      if (!std::isfinite(key.as_float())) return Error("float key must be finite (got NaN or +/-inf)");
      return json::float_json_text(key.as_float());
    default:
      return Error("key must be a string");
  }
}

}  // namespace profile_script
