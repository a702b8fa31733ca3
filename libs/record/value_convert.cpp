/*
 * Converts between YAML values, YAML nodes and JSON values by recursing through sequences and
 * mappings down to the scalars. Only the conversion from a YAML value can fail, since its mapping
 * keys must first become text; one bad key at any depth ends the whole conversion. Both routes
 * into JSON share one scalar conversion, so a plain scalar gives the same JSON either way, but a
 * node's keys stay as written while a value's keys are formatted from their resolved kind.
 */
#include "record/value_convert.hpp"

#include <fmt/format.h>

#include "json/float_text.hpp"
#include "yaml/resolver.hpp"

namespace record {
namespace {

// Keys are rebuilt from the resolved value, not the source text: a null key becomes `null` however
// it was written.
Result<std::string> key_text(const yaml::YamlValue& key) {
  switch (key.kind()) {
    case yaml::Kind::kString:
      return std::string(key.as_str());
    case yaml::Kind::kBool:
      return std::string(key.as_bool() ? "true" : "false");
    case yaml::Kind::kInt:
      return fmt::format("{}", *key.to_i64());
    case yaml::Kind::kUInt:
      return fmt::format("{}", *key.to_u64());
    case yaml::Kind::kFloat:
      return json::float_message_text(key.as_float());
    case yaml::Kind::kNull:
      return std::string("null");
    // Tagged keys fail here too, even when the value under the tag is a scalar.
    default:
      return Error("key must be a string");
  }
}

json::JsonValue scalar_json(const yaml::YamlValue& v) {
  switch (v.kind()) {
    case yaml::Kind::kBool:
      return v.as_bool();
    case yaml::Kind::kInt:
      return *v.to_i64();
    case yaml::Kind::kUInt: {
      const std::uint64_t u = *v.to_u64();
      // Unsigned values that fit are stored as int64, so 5 has one JSON kind whichever integer
      // kind it came from; 9223372036854775808 is one too large and stays uint64.
      if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
      return u;
    }
    case yaml::Kind::kFloat:
      return v.as_float();
    case yaml::Kind::kString:
      return json::JsonValue(v.as_str());
    default:
      return nullptr;
  }
}

}  // namespace

Result<json::JsonValue> json_from_yaml(const yaml::YamlValue& value) {
  switch (value.kind()) {
    case yaml::Kind::kSequence: {
      json::JsonArray array;
      array.reserve(value.as_sequence().size());
      for (const yaml::YamlValue& e : value.as_sequence()) {
        QN_TRY(json::JsonValue item, json_from_yaml(e));
        array.push_back(std::move(item));
      }
      return json::JsonValue(std::move(array));
    }
    case yaml::Kind::kMapping: {
      json::JsonObject object;
      for (const auto& entry : value.as_mapping()) {
        QN_TRY(std::string key, key_text(entry.key()));
        QN_TRY(json::JsonValue item, json_from_yaml(entry.value));
        // Distinct YAML keys can share a text, such as the integer 1 and the string "1"; the later
        // entry then replaces the earlier.
        object.insert_or_assign(key, std::move(item));
      }
      return json::JsonValue(std::move(object));
    }
    case yaml::Kind::kTagged: {
      QN_TRY(json::JsonValue inner, json_from_yaml(value.as_tagged().value));
      json::JsonObject object;
      // A tag `point` on the value 3 gives {"!point": 3}.
      object.insert_or_assign("!" + value.as_tagged().tag, std::move(inner));
      return json::JsonValue(std::move(object));
    }
    default:
      return scalar_json(value);
  }
}

yaml::YamlValue yaml_from_json(const json::JsonValue& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      return nullptr;
    case boost::json::kind::bool_:
      return value.get_bool();
    case boost::json::kind::int64:
      return value.get_int64();
    case boost::json::kind::uint64:
      return value.get_uint64();
    case boost::json::kind::double_:
      return value.get_double();
    case boost::json::kind::string:
      return std::string_view(value.get_string());
    case boost::json::kind::array: {
      yaml::Sequence seq;
      seq.reserve(value.get_array().size());
      for (const json::JsonValue& e : value.get_array()) seq.push_back(yaml_from_json(e));
      return seq;
    }
    case boost::json::kind::object: {
      yaml::Mapping m;
      m.reserve(value.get_object().size());
      for (const auto& member : value.get_object()) {
        m.insert(yaml::YamlValue(std::string_view(member.key())), yaml_from_json(member.value()));
      }
      return m;
    }
  }
  // Reached only if the kind is none of the enumerators, as each case above returns.
  return nullptr;
}

json::JsonValue json_from_node(const yaml::Node& node) {
  if (node.kind == yaml::NodeKind::kSequence) {
    json::JsonArray array;
    array.reserve(node.items.size());
    for (const yaml::Node& item : node.items) array.push_back(json_from_node(item));
    return array;
  }
  if (node.kind == yaml::NodeKind::kMapping) {
    json::JsonObject object;
    for (const auto& [key, value] : node.entries) object.insert_or_assign(key.text, json_from_node(value));
    return object;
  }
  // Quoted "5" stays the string "5"; plain 5 goes through the resolver and becomes a number.
  if (!node.is_plain()) return json::JsonValue(node.text);
  return scalar_json(yaml::resolve_plain(node.text));
}

}  // namespace record
