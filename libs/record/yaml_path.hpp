#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "yaml/document.hpp"

namespace record {

// Where a YAML reader stands: the keys and indices from the root down. Kept
// as views into the document; turned into text only for a failure.
class YamlPath {
 public:
  void push_key(std::string_view key) { segments_.emplace_back(key); }
  void push_index(std::size_t index) { segments_.emplace_back(index); }
  void pop() { segments_.pop_back(); }
  std::string text() const;  // "." at the root, else like a.b[0].c

 private:
  std::vector<std::variant<std::string_view, std::size_t>> segments_;
};

// Raised inside a YAML record read and turned into the YAML reader's Error
// ("{path}: {message} at line L column C") at the public entry points.
class YamlFailure : public std::runtime_error {
 public:
  YamlFailure(std::string path, std::string message, yaml::Mark mark)
      : std::runtime_error(message), path_(std::move(path)), message_(std::move(message)), mark_(mark) {}
  Error to_error() const;

 private:
  std::string path_;
  std::string message_;
  yaml::Mark mark_;
};

[[noreturn]] void yaml_fail(const YamlPath& path, const yaml::Node& at, std::string message);

// What a node is, for "invalid type: {found}, expected {expected}": plain
// scalars by what they resolve to ("unit value", "integer `5`", "boolean
// `true`"), other scalars as strings, "sequence", "map".
std::string describe_node(const yaml::Node& node);

[[noreturn]] void yaml_invalid_type(const YamlPath& path, const yaml::Node& node, std::string_view expected);

}  // namespace record
