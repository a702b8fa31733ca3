#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/result.hpp"
#include "yaml/error.hpp"
#include "yaml/reader.hpp"
#include "yaml/value.hpp"

namespace yaml {

enum class NodeKind : std::uint8_t { kScalar, kSequence, kMapping };
enum class ScalarStyle : std::uint8_t { kPlain, kSingleQuoted, kDoubleQuoted, kLiteral, kFolded };

// One node of a document as written: scalars keep their text and style,
// mappings keep every entry in order (repeated keys included), each node its
// position. For strict record readers, which need to tell a plain 7897 from
// a quoted one, see repeated keys and report where a value stands. Aliases
// are already replaced by copies of the nodes they name.
struct Node {
  NodeKind kind = NodeKind::kScalar;
  ScalarStyle style = ScalarStyle::kPlain;
  Mark mark;
  std::string tag;  // as resolved by the parser ("tag:yaml.org,2002:str", "!x"); empty when none
  std::string text;
  std::vector<Node> items;
  std::vector<std::pair<Node, Node>> entries;

  bool is_scalar() const { return kind == NodeKind::kScalar; }
  bool is_plain() const { return kind == NodeKind::kScalar && style == ScalarStyle::kPlain && tag.empty(); }
  // A plain empty, ~, null, Null or NULL scalar.
  bool is_null() const;
};

// Reads exactly one document. A text without a document fails with "EOF
// while parsing a value"; a second document, a syntax error, too deep
// nesting, an unknown anchor and runaway alias expansion fail too, like
// yaml::parse. Repeated keys are kept for the caller to judge.
Result<Node> parse_document(std::string_view text, const ReadLimits& limits = {});

// The value a node stands for, resolving plain scalars; of repeated keys the
// later entry wins, at the earlier one's position.
YamlValue to_value(const Node& node);

}  // namespace yaml
