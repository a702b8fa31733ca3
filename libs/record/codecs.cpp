#include "record/codecs.hpp"

namespace json {

// Writing a YAML value as JSON fails only for keys that have no text form;
// such values never come from JSON, so they are written as null.
void Codec<yaml::Mapping>::write(Writer& w, const yaml::Mapping& v) {
  auto converted = record::json_from_yaml(yaml::YamlValue(v));
  w.value(converted.ok() ? *converted : JsonValue(nullptr));
}

void Codec<yaml::YamlValue>::write(Writer& w, const yaml::YamlValue& v) {
  auto converted = record::json_from_yaml(v);
  w.value(converted.ok() ? *converted : JsonValue(nullptr));
}

}  // namespace json
