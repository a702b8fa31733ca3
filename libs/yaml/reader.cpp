/*
 * Turns YAML text into a YamlValue, in one pass or, for large texts, first in pieces. Both parse
 * overloads go through parse_text, which falls back to parse_whole when the pieces give no value.
 * There read_single_document feeds a ValueBuilder: start opens a frame, end closes it and builds
 * the container, and scalars, aliases and finished blocks pass through add, which puts them in the
 * innermost open frame or makes them the root. take_root moves the result out, so it comes last.
 */
#include "yaml/reader.hpp"

#include <fmt/format.h>

#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "yaml/event_reader.hpp"
#include "yaml/piecewise_reader.hpp"
#include "yaml/resolver.hpp"
#include "yaml/scalar_tags.hpp"
#include "yaml/source_slices.hpp"
#include "yaml/text_arena.hpp"

namespace yaml {

namespace {

using detail::CoreTag;
using detail::SourceSlices;

std::string describe_key(const YamlValue& key) {
  switch (key.kind()) {
    case Kind::kNull:
      return "duplicate entry with null key";
    case Kind::kBool:
      return fmt::format("duplicate entry with key {}", key.as_bool());
    case Kind::kInt:
      return fmt::format("duplicate entry with key {}", *key.to_i64());
    case Kind::kUInt:
      return fmt::format("duplicate entry with key {}", *key.to_u64());
    case Kind::kFloat:
      return fmt::format("duplicate entry with key {}", key.as_float());
    case Kind::kString:
      return fmt::format("duplicate entry with key \"{}\"", key.as_str());
    default:
      return "duplicate entry in YAML map";
  }
}

// Names a key for the path in an error; null, float and container keys show as "?", while
// describe_key spells out null and float.
std::string key_segment(const YamlValue& key) {
  switch (key.kind()) {
    case Kind::kString:
      return std::string(key.as_str());
    case Kind::kBool:
      return key.as_bool() ? "true" : "false";
    case Kind::kInt:
      return std::to_string(*key.to_i64());
    case Kind::kUInt:
      return std::to_string(*key.to_u64());
    default:
      return "?";
  }
}

// Frames below depth_ are open, the rest are spare. A mapping frame takes its values in turn as
// key and value, and have_key tells which comes next: for "a: 1", a is held in key until 1
// completes the entry.
class ValueBuilder {
 public:
  ValueBuilder(const ReadLimits& limits, TextArena& arena, SourceSlices* slices)
      : anchors_(limits), arena_(arena), slices_(slices) {}

  YamlValue take_root() { return std::move(root_); }

  Status scalar(const yaml_event_t& ev, Mark mark) {
    QN_TRY(YamlValue value, scalar_value(ev, mark));
    // The anchor is recorded before add, because add moves the value away.
    anchors_.scalar(ev.data.scalar.anchor, value);
    return add(std::move(value), mark);
  }

  Status alias(std::string_view name, Mark mark, std::size_t node_events) {
    QN_TRY(const YamlValue* target, anchors_.follow(name, mark, node_events, [this] { return path(); }));
    // The target is copied, which leaves the anchored value in place for later aliases.
    return add(YamlValue(*target), mark);
  }

  // The frames of closed blocks stay for the next block at their depth:
  // their containers keep the capacity they grew to, and each finished
  // block is moved into one allocation of its exact size.
  Status start(const yaml_event_t& ev, bool mapping, Mark mark) {
    const yaml_char_t* anchor = mapping ? ev.data.mapping_start.anchor : ev.data.sequence_start.anchor;
    std::string_view tag = detail::c_text(mapping ? ev.data.mapping_start.tag : ev.data.sequence_start.tag);
    if (depth_ == stack_.size()) stack_.emplace_back();
    Frame& frame = stack_[depth_++];
    // A reused frame still holds the state of its last block, so have_key, tag and anchor are
    // reset here; key can stay, as add overwrites it before have_key turns true.
    frame.mapping = mapping;
    frame.have_key = false;
    frame.mark = mark;
    frame.opened_at = anchors_.open();
    frame.anchor.clear();
    frame.tag.clear();
    if (anchor != nullptr) frame.anchor = detail::c_text(anchor);
    if (detail::classify_tag(tag) == CoreTag::kOther) frame.tag = detail::bare_tag(tag);
    return {};
  }

  Status end(Mark) {
    // Lowering depth_ first makes the parent the innermost frame, so the add below hands the
    // finished block to it.
    Frame& frame = stack_[--depth_];
    YamlValue value = frame.mapping ? YamlValue(frame.map.take_exact()) : YamlValue(take_exact(frame.seq));
    if (!frame.tag.empty()) value = YamlValue(Tagged{std::move(frame.tag), std::move(value)});
    anchors_.close(std::move(frame.anchor), value, frame.opened_at);
    return add(std::move(value), frame.mark);
  }

  // Walks the open frames from the root. A sequence adds the count of items it already holds,
  // which is the index of the one being read: with two stored, the third shows as index 2. A
  // mapping adds its key only while that key waits for its value.
  std::string path() const {
    std::string out = ".";
    for (std::size_t i = 0; i < depth_; ++i) {
      const Frame& frame = stack_[i];
      if (!frame.mapping) {
        out = path_index(out, frame.seq.size());
      } else if (frame.have_key) {
        out = path_key(out, key_segment(frame.key));
      }
    }
    return out;
  }

 private:
  struct Frame {
    bool mapping = false;
    bool have_key = false;
    Mark mark;
    Mark key_mark;
    std::size_t opened_at = 0;
    Sequence seq;
    Mapping map;
    YamlValue key;
    std::string tag;
    std::string anchor;
  };

  Result<YamlValue> scalar_value(const yaml_event_t& ev, Mark mark) {
    std::string_view tag = detail::c_text(ev.data.scalar.tag);
    std::string_view text = detail::scalar_text(ev);
    switch (detail::classify_tag(tag)) {
      case CoreTag::kNone:
      case CoreTag::kCollection:
        return untagged_scalar(ev);
      case CoreTag::kStr:
        return string_of(ev);
      case CoreTag::kOther:
        return YamlValue(Tagged{std::string(detail::bare_tag(tag)), untagged_scalar(ev)});
      case CoreTag::kNull:
      case CoreTag::kBool:
      case CoreTag::kInt:
      case CoreTag::kFloat:
        return typed_scalar(detail::classify_tag(tag), text, tag, mark);
    }
    return untagged_scalar(ev);
  }

  YamlValue untagged_scalar(const yaml_event_t& ev) {
    std::string_view text = detail::scalar_text(ev);
    // Only the plain style is resolved: a quoted 12 or null stays a string.
    if (ev.data.scalar.style == YAML_PLAIN_SCALAR_STYLE) {
      if (auto value = plain_value(text)) return std::move(*value);
    }
    return string_of(ev);
  }

  YamlValue string_of(const yaml_event_t& ev) {
    std::string_view text = detail::scalar_text(ev);
    // Short texts skip the source; longer ones point into it if a slice can be made and otherwise
    // go to the arena.
    if (slices_ != nullptr && text.size() > YamlValue::kInlineText) {
      if (std::optional<YamlValue> slice = slices_->string(ev)) return std::move(*slice);
    }
    return arena_.string(text);
  }

  // Resolves the text whatever its quoting and then checks the kind, so an int tag on a quoted 12
  // gives the integer 12, and one on 1.5 fails. A float tag also takes an integer and converts it:
  // 3 becomes 3.0.
  Result<YamlValue> typed_scalar(CoreTag want, std::string_view text, std::string_view tag, Mark mark) {
    YamlValue value = resolve_plain(text);
    bool fits = (want == CoreTag::kNull && value.is_null()) || (want == CoreTag::kBool && value.is_bool()) ||
                (want == CoreTag::kInt && value.is_integer()) || (want == CoreTag::kFloat && value.is_number());
    if (!fits) return read_error(path(), fmt::format("invalid value `{}` for tag {}", text, tag), mark);
    if (want == CoreTag::kFloat) return YamlValue(*value.to_f64());
    return value;
  }

  // As Mapping::take_exact.
  static Sequence take_exact(Sequence& items) {
    std::size_t size = items.size();
    // Hands over the buffer itself when the sequence is large or its spare room is at most a
    // quarter of its size. With 100 items, below kTakenWhole, a capacity of 120 is handed over (20
    // spare), while with 128 (28 spare, more than 25) the items move out and the buffer stays for
    // the next block.
    if (size >= Mapping::kTakenWhole || items.capacity() - size <= size / 4) return std::exchange(items, Sequence());
    Sequence out(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    items.clear();
    return out;
  }

  Status add(YamlValue value, Mark mark) {
    if (depth_ == 0) {
      root_ = std::move(value);
      return {};
    }
    Frame& top = stack_[depth_ - 1];
    if (!top.mapping) {
      top.seq.push_back(std::move(value));
      return {};
    }
    if (!top.have_key) {
      top.key = std::move(value);
      top.key_mark = mark;
      top.have_key = true;
      return {};
    }
    if (!top.map.try_insert(std::move(top.key), std::move(value))) {
      // Cleared before path() so that the path stops at the mapping; the message names the key,
      // and key_mark points at the repeated key, not at its value.
      top.have_key = false;
      std::string where = path();
      return read_error(where, describe_key(top.key), top.key_mark);
    }
    top.have_key = false;
    return {};
  }

  std::vector<Frame> stack_;
  std::size_t depth_ = 0;  // open blocks: the first depth_ frames
  detail::Anchors<YamlValue> anchors_;
  TextArena& arena_;
  SourceSlices* slices_;
  YamlValue root_;
};

}  // namespace

namespace detail {

Result<YamlValue> parse_whole(std::string_view text, const ReadLimits& limits) {
  TextArena arena;
  return parse_whole(text, limits, arena);
}

Result<YamlValue> parse_whole(std::string_view text, const ReadLimits& limits, TextArena& arena,
                              const SourceText* source) {
  std::optional<SourceSlices> slices;
  if (source != nullptr) slices.emplace(*source, text);
  ValueBuilder builder(limits, arena, slices ? &*slices : nullptr);
  QN_TRY(bool had_document, read_single_document(text, limits, builder));
  if (!had_document) return YamlValue();
  return builder.take_root();
}

}  // namespace detail

namespace {

Result<YamlValue> parse_text(std::string_view text, const ReadLimits& limits, const SourceText* source) {
  // Below this size one pass is as quick as starting threads.
  constexpr std::size_t kPiecewiseBytes = 1024 * 1024;
  if (text.size() >= kPiecewiseBytes) {
    // No value here need not mean an error: the text may not suit cutting. The single pass below
    // then gives the value, or the error with its position in the whole text.
    if (std::optional<YamlValue> value = detail::parse_in_pieces(text, limits, source)) return std::move(*value);
  }
  TextArena arena;
  return detail::parse_whole(text, limits, arena, source);
}

}  // namespace

Result<YamlValue> parse(std::string_view text, const ReadLimits& limits) { return parse_text(text, limits, nullptr); }

Result<YamlValue> parse(const SourceText& source, const ReadLimits& limits) {
  return parse_text(source.view(), limits, &source);
}

}  // namespace yaml
