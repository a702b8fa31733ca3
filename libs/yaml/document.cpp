/*
 * Turns YAML text into a tree of Nodes and, as a separate step, such a tree into a YamlValue.
 * parse_document hands a NodeBuilder to read_single_document, which feeds it one event at a time.
 * Open collections wait on a stack; a finished node goes into the one on top, or becomes the root
 * when none is open. Anchored nodes are also copied into a table, from which aliases are answered.
 * Tags are applied and plain text is resolved in to_value.
 */
#include "yaml/document.hpp"

#include "yaml/event_reader.hpp"
#include "yaml/resolver.hpp"
#include "yaml/scalar_tags.hpp"

namespace yaml {

namespace {

ScalarStyle style_of(yaml_scalar_style_t style) {
  switch (style) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE:
      return ScalarStyle::kSingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE:
      return ScalarStyle::kDoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE:
      return ScalarStyle::kLiteral;
    case YAML_FOLDED_SCALAR_STYLE:
      return ScalarStyle::kFolded;
    default:
      return ScalarStyle::kPlain;
  }
}

class NodeBuilder {
 public:
  explicit NodeBuilder(const ReadLimits& limits) : anchors_(limits) {}

  Node take_root() { return std::move(root_); }

  Status scalar(const yaml_event_t& ev, Mark mark) {
    Node node;
    node.mark = mark;
    node.style = style_of(ev.data.scalar.style);
    node.tag = detail::c_text(ev.data.scalar.tag);
    node.text = detail::scalar_text(ev);
    // The table takes its copy here, before add moves the node away.
    anchors_.scalar(ev.data.scalar.anchor, node);
    add(std::move(node));
    return {};
  }

  Status alias(std::string_view name, Mark mark, std::size_t node_events) {
    QN_TRY(const Node* target, anchors_.follow(name, mark, node_events, [this] { return path(); }));
    add(Node(*target));
    return {};
  }

  Status start(const yaml_event_t& ev, bool mapping, Mark mark) {
    Frame frame;
    frame.node.kind = mapping ? NodeKind::kMapping : NodeKind::kSequence;
    frame.node.mark = mark;
    frame.node.tag = detail::c_text(mapping ? ev.data.mapping_start.tag : ev.data.sequence_start.tag);
    frame.anchor = detail::c_text(mapping ? ev.data.mapping_start.anchor : ev.data.sequence_start.anchor);
    // The event count before this start, from which close works out the weight. For [a, b] opened
    // at 10, the start makes it 11, the scalars 13 and the end 14, so an alias to it costs 14 - 10
    // = 4.
    frame.opened_at = anchors_.open();
    stack_.push_back(std::move(frame));
    return {};
  }

  Status end(Mark) {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    // Anchors of collections are registered only at their end, so &a [*a] fails as an unknown
    // anchor unless an earlier &a exists. This must come before add, which moves the node.
    anchors_.close(std::move(frame.anchor), frame.node, frame.opened_at);
    add(std::move(frame.node));
    return {};
  }

  // Names the place the next node would take: items.size() is the index of the item being read,
  // and a mapping adds a segment only while a key waits for its value. In "a: [x, {b: *z}]" the
  // alias stands at a[1].b.
  std::string path() const {
    std::string out = ".";
    for (const auto& frame : stack_) {
      if (frame.node.kind == NodeKind::kSequence) {
        out = path_index(out, frame.node.items.size());
      } else if (frame.key) {
        out = path_key(out, frame.key->is_scalar() ? std::string_view(frame.key->text) : "?");
      }
    }
    return out;
  }

 private:
  struct Frame {
    Node node;
    std::optional<Node> key;
    std::string anchor;
    std::size_t opened_at = 0;
  };

  // In a mapping, nodes arrive as key, value, key, value; an empty top.key means that the next one
  // is a key. It must be reset after each pair, or the next key would be stored as a value.
  void add(Node node) {
    if (stack_.empty()) {
      root_ = std::move(node);
      return;
    }
    Frame& top = stack_.back();
    if (top.node.kind == NodeKind::kSequence) {
      top.node.items.push_back(std::move(node));
    } else if (!top.key) {
      top.key = std::move(node);
    } else {
      top.node.entries.emplace_back(std::move(*top.key), std::move(node));
      top.key.reset();
    }
  }

  std::vector<Frame> stack_;
  detail::Anchors<Node> anchors_;
  Node root_;
};

YamlValue scalar_value(const Node& node) {
  switch (detail::classify_tag(node.tag)) {
    case detail::CoreTag::kStr:
      return YamlValue(node.text);
    // The tag is cleared so that the recursion resolves the content alone; the style is kept, so
    // quoted text under such a tag stays text.
    case detail::CoreTag::kOther: {
      Node bare = node;
      bare.tag.clear();
      return YamlValue(Tagged{std::string(detail::bare_tag(node.tag)), scalar_value(bare)});
    }
    default:
      return node.style == ScalarStyle::kPlain ? resolve_plain(node.text) : YamlValue(node.text);
  }
}

}  // namespace

bool Node::is_null() const {
  return is_plain() && (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL");
}

Result<Node> parse_document(std::string_view text, const ReadLimits& limits) {
  NodeBuilder builder(limits);
  QN_TRY(bool had_document, detail::read_single_document(text, limits, builder));
  if (!had_document) return read_error(".", "EOF while parsing a value", Mark{});
  return builder.take_root();
}

YamlValue to_value(const Node& node) {
  YamlValue out;
  switch (node.kind) {
    case NodeKind::kScalar:
      return scalar_value(node);
    case NodeKind::kSequence: {
      Sequence seq;
      seq.reserve(node.items.size());
      for (const auto& item : node.items) seq.push_back(to_value(item));
      out = YamlValue(std::move(seq));
      break;
    }
    case NodeKind::kMapping: {
      Mapping map;
      map.reserve(node.entries.size());
      // With {a: 1, b: 2, a: 3} the third insert replaces the 1, giving a: 3, b: 2.
      for (const auto& [key, value] : node.entries) map.insert(to_value(key), to_value(value));
      out = YamlValue(std::move(map));
      break;
    }
  }
  if (detail::classify_tag(node.tag) == detail::CoreTag::kOther) {
    return YamlValue(Tagged{std::string(detail::bare_tag(node.tag)), std::move(out)});
  }
  return out;
}

}  // namespace yaml
