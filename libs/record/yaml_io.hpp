#pragma once

#include <string>
#include <string_view>

#include "error/result.hpp"
#include "record/codecs.hpp"
#include "yaml/document.hpp"
#include "yaml/writer.hpp"

namespace record {

// Reads T from one YAML node as written (a mapping for records); failures
// are the YAML reader's Errors with position and key path, such as
// "items[0].extra: missing field `total` at line 4 column 5".
template <class T>
Result<T> from_yaml_node(const yaml::Node& node) {
  try {
    YamlPath path;
    T out{};
    YamlCodec<T>::read(node, out, path);
    return out;
  } catch (const YamlFailure& failure) {
    return failure.to_error();
  }
}

// Reads T from a whole text holding exactly one YAML document. A document
// holding only its start marker reads as an empty mapping.
template <class T>
Result<T> from_yaml_text(std::string_view text) {
  QN_TRY(yaml::Node root, yaml::parse_document(text));
  return from_yaml_node<T>(root);
}

template <class T>
yaml::YamlValue to_yaml_value(const T& value) {
  return YamlCodec<T>::write(value);
}

// The block-style YAML text of a value (keys in declaration order).
template <class T>
Result<std::string> to_yaml_text(const T& value) {
  return yaml::emit(to_yaml_value(value));
}

}  // namespace record
