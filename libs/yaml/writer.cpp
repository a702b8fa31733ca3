/*
 * Turns values into YAML text by feeding libyaml one event after another. An Emitter writes
 * exactly one document into a string: stream and document start, the nodes by recursion, the
 * matching ends, then a flush. A mapping with many items in its top-level sequences is instead cut
 * into pieces, each emitted as a small document by its own Emitter, and the texts are joined in
 * order. That works because a block mapping's entries start at the left margin and can simply
 * follow one another.
 */
#include "yaml/writer.hpp"

#include <fmt/format.h>
#include <yaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "yaml/pieces.hpp"
#include "yaml/resolver.hpp"

namespace yaml {

namespace {

// libyaml calls this when its buffer is written out. Returning 1 reports success; 0 would make the
// emitter fail.
int append_output(void* data, unsigned char* buffer, size_t size) {
  static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
  return 1;
}

// libyaml takes non-const pointers but only reads the text here, so the const_cast changes
// nothing.
yaml_char_t* text_ptr(std::string_view s) { return reinterpret_cast<yaml_char_t*>(const_cast<char*>(s.data())); }

// Points into the mapping being written, which must stay alive and unchanged until the piece is
// emitted.
struct Piece {
  const YamlValue* key;
  const YamlValue* value;
  // The run of the value's items when a long sequence is cut; else empty.
  std::span<const YamlValue> items;
  // True for every run of a cut sequence but the first, whose text alone keeps the key line.
  bool continuation;
};

class Emitter {
 public:
  // The emitter keeps the address of out, so the string must outlive it and stay in place.
  explicit Emitter(std::string& out) {
    yaml_emitter_initialize(&emitter_);
    yaml_emitter_set_output(&emitter_, append_output, &out);
    yaml_emitter_set_unicode(&emitter_, 1);
    // A negative width turns off line folding, so long text is not broken across lines.
    yaml_emitter_set_width(&emitter_, -1);
  }
  // A copy would share libyaml's buffers, and both destructors would free them.
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;
  ~Emitter() { yaml_emitter_delete(&emitter_); }

  Status document(const YamlValue& value) {
    return document([&]() -> Status { return node(value, {}); });
  }

  Status document(const Mapping& map) {
    return document([&]() -> Status { return mapping(map, {}); });
  }

  // One entry of a top-level mapping as a document of its own; of a long
  // sequence only the items of the run.
  Status document(const Piece& piece) {
    return document([&]() -> Status {
      yaml_event_t ev;
      yaml_mapping_start_event_initialize(&ev, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE);
      QN_CHECK(send(ev));
      QN_CHECK(node(*piece.key, {}));
      // Empty items mean the value is written whole. A cut run is never empty, so this cannot be
      // mistaken for an empty run.
      if (piece.items.empty()) {
        QN_CHECK(node(*piece.value, {}));
      } else {
        yaml_sequence_start_event_initialize(&ev, nullptr, nullptr, 1, YAML_BLOCK_SEQUENCE_STYLE);
        QN_CHECK(send(ev));
        for (const YamlValue& item : piece.items) QN_CHECK(node(item, {}));
        yaml_sequence_end_event_initialize(&ev);
        QN_CHECK(send(ev));
      }
      yaml_mapping_end_event_initialize(&ev);
      return send(ev);
    });
  }

 private:
  // Because the stream is ended too, an Emitter serves for one document only.
  template <class Body>
  Status document(Body body) {
    yaml_event_t ev;
    yaml_stream_start_event_initialize(&ev, YAML_UTF8_ENCODING);
    QN_CHECK(send(ev));
    // The last argument makes the document start implicit, so no "---" line is written; the pieces
    // could not be joined with one in each.
    yaml_document_start_event_initialize(&ev, nullptr, nullptr, nullptr, 1);
    QN_CHECK(send(ev));
    QN_CHECK(body());
    yaml_document_end_event_initialize(&ev, 1);
    QN_CHECK(send(ev));
    yaml_stream_end_event_initialize(&ev);
    QN_CHECK(send(ev));
    // Output is buffered, so text still waiting reaches the string here.
    if (yaml_emitter_flush(&emitter_) == 0) return failure();
    return {};
  }

  // tag is non-empty only when the call comes from the kTagged case below; items, keys and entry
  // values start again without one.
  Status node(const YamlValue& value, std::string_view tag) {
    switch (value.kind()) {
      case Kind::kNull:
        return scalar("null", tag, YAML_PLAIN_SCALAR_STYLE);
      case Kind::kBool:
        return scalar(value.as_bool() ? "true" : "false", tag, YAML_PLAIN_SCALAR_STYLE);
      case Kind::kInt:
        // The temporary string lives until scalar returns, and the event keeps its own copy, so
        // passing a view is enough.
        return scalar(fmt::format_int(*value.to_i64()).str(), tag, YAML_PLAIN_SCALAR_STYLE);
      case Kind::kUInt:
        // to_u64 keeps the full range; values above the signed maximum would be empty through
        // to_i64.
        return scalar(fmt::format_int(*value.to_u64()).str(), tag, YAML_PLAIN_SCALAR_STYLE);
      case Kind::kFloat:
        return scalar(format_float(value.as_float()), tag, YAML_PLAIN_SCALAR_STYLE);
      case Kind::kString:
        return scalar(value.as_str(), tag, string_style(value.as_str()));
      case Kind::kSequence:
        return sequence(value.as_sequence(), tag);
      case Kind::kMapping:
        return mapping(value.as_mapping(), tag);
      case Kind::kTagged:
        // YAML allows one tag per node. The second test also catches an outer tag that is empty,
        // which the first would let through.
        if (!tag.empty() || value.as_tagged().value.is_tagged()) {
          return Error("a tagged value cannot hold another tagged value");
        }
        return node(value.as_tagged().value, value.as_tagged().tag);
    }
    return {};
  }

  static yaml_scalar_style_t string_style(std::string_view text) {
    // Line breaks are tested first, so multi-line text asks for a literal block even if it would
    // need quotes. Where a block is not allowed, as in a simple key, libyaml uses double quotes
    // instead.
    if (text.find('\n') != std::string_view::npos) return YAML_LITERAL_SCALAR_STYLE;
    if (needs_quotes(text)) return YAML_SINGLE_QUOTED_SCALAR_STYLE;
    // Leaves the choice to libyaml, which writes plain text when the content permits it.
    return YAML_ANY_SCALAR_STYLE;
  }

  Status scalar(std::string_view text, std::string_view tag, yaml_scalar_style_t style) {
    std::string full_tag = tag_text(tag);
    yaml_event_t ev;
    // Without a tag both implicit flags must be 1, or libyaml rejects the scalar; with a tag both
    // are 0, so that the tag is written in any style.
    int implicit = full_tag.empty() ? 1 : 0;
    // This checks the text as UTF-8 and copies text and tag into the event, so full_tag may be a
    // local.
    if (yaml_scalar_event_initialize(&ev, nullptr, full_tag.empty() ? nullptr : text_ptr(full_tag), text_ptr(text),
                                     int(text.size()), implicit, implicit, style) == 0) {
      return Error(fmt::format("cannot write text that is not UTF-8: {}", std::string(text.substr(0, 40))));
    }
    return send(ev);
  }

  Status sequence(const Sequence& seq, std::string_view tag) {
    std::string full_tag = tag_text(tag);
    yaml_event_t ev;
    yaml_sequence_start_event_initialize(&ev, nullptr, full_tag.empty() ? nullptr : text_ptr(full_tag),
                                         full_tag.empty() ? 1 : 0, YAML_BLOCK_SEQUENCE_STYLE);
    QN_CHECK(send(ev));
    for (const auto& item : seq) QN_CHECK(node(item, {}));
    yaml_sequence_end_event_initialize(&ev);
    return send(ev);
  }

  Status mapping(const Mapping& map, std::string_view tag) {
    std::string full_tag = tag_text(tag);
    yaml_event_t ev;
    yaml_mapping_start_event_initialize(&ev, nullptr, full_tag.empty() ? nullptr : text_ptr(full_tag),
                                        full_tag.empty() ? 1 : 0, YAML_BLOCK_MAPPING_STYLE);
    QN_CHECK(send(ev));
    for (const auto& entry : map) {
      QN_CHECK(node(entry.key(), {}));
      QN_CHECK(node(entry.value, {}));
    }
    yaml_mapping_end_event_initialize(&ev);
    return send(ev);
  }

  static std::string tag_text(std::string_view tag) {
    // An empty tag stays empty instead of becoming "!", and callers then write the node as
    // untagged.
    if (tag.empty()) return {};
    return fmt::format("!{}", tag);
  }

  // The emitter takes over the event even on failure, so callers reuse ev without deleting it.
  // Since libyaml looks ahead before writing, an error may show up only at a later event.
  Status send(yaml_event_t& ev) {
    if (yaml_emitter_emit(&emitter_, &ev) == 0) return failure();
    return {};
  }

  Status failure() const {
    return Error(fmt::format("failed to write YAML: {}", emitter_.problem != nullptr ? emitter_.problem : "unknown"));
  }

  yaml_emitter_t emitter_;
};

}  // namespace

namespace {

// libyaml closes a document that ends in a keep-chomped block with "...";
// at the end of the text the block reads the same without it.
void drop_end_marker(std::string& out) {
  constexpr std::string_view kEndMarker = "\n...\n";
  // The marker's first newline belongs to the block and stays: of the five characters only the
  // last four, "...\n", are cut.
  if (std::string_view(out).ends_with(kEndMarker)) out.resize(out.size() - kEndMarker.size() + 1);
}

template <class Value>
Result<std::string> emit_document(const Value& value) {
  std::string out;
  {
    // The inner scope ends the emitter, which still points at out, before the text is edited.
    Emitter emitter(out);
    QN_CHECK(emitter.document(value));
  }
  drop_end_marker(out);
  return out;
}

// Items of a top-level sequence written as one piece.
constexpr std::size_t kRunItems = 2048;
// Below this many items in all the top-level sequences one thread writes it.
constexpr std::size_t kParallelItems = 4 * kRunItems;

// A sequence is cut into runs only under a key written as one short line.
bool splittable(const Mapping::Entry& entry) {
  const YamlValue& key = entry.key();
  return entry.value.is_sequence() && entry.value.as_sequence().size() > kRunItems && key.is_string() &&
         key.as_str().size() <= 64 && key.as_str().find('\n') == std::string_view::npos;
}

std::vector<Piece> cut_into_pieces(const Mapping& map) {
  std::vector<Piece> pieces;
  for (const Mapping::Entry& entry : map) {
    if (!splittable(entry)) {
      pieces.push_back({&entry.key(), &entry.value, {}, false});
      continue;
    }
    std::span<const YamlValue> items(entry.value.as_sequence());
    // 5000 items give runs of 2048, 2048 and 904, starting at 0, 2048 and 4096; the last two are
    // continuations. Runs of one key stay adjacent, which the joining in emit_in_pieces relies on.
    for (std::size_t begin = 0; begin < items.size(); begin += kRunItems) {
      pieces.push_back(
          {&entry.key(), &entry.value, items.subspan(begin, std::min(kRunItems, items.size() - begin)), begin > 0});
    }
  }
  return pieces;
}

// Counts direct items of untagged top-level sequences only; anything nested deeper does not add to
// the sum.
std::size_t sequence_items(const Mapping& map) {
  std::size_t items = 0;
  for (const Mapping::Entry& entry : map) {
    if (entry.value.is_sequence()) items += entry.value.as_sequence().size();
  }
  return items;
}

// A later run of a sequence starts with its key's line, which the first run
// already wrote.
Status drop_key_line(std::string& text, std::string_view key_line) {
  // With key_line "hosts:\n", the later run "hosts:\n- b\n" becomes "- b\n" and continues the
  // list. A mismatch is an error, since erasing blindly would cut into the items.
  if (!std::string_view(text).starts_with(key_line)) return Error("a sequence run does not start with its key");
  text.erase(0, key_line.size());
  return {};
}

Result<std::string> emit_in_pieces(const Mapping& map) {
  std::vector<Piece> pieces = cut_into_pieces(map);
  // All slots exist before the work starts and each call writes only its own, so calls need no
  // lock and may finish in any order.
  std::vector<Result<std::string>> texts(pieces.size(), std::string());
  detail::for_each_piece(pieces.size(), [&](std::size_t i, unsigned) { texts[i] = emit_document(pieces[i]); });
  std::size_t total = 0;
  for (const auto& text : texts) {
    // Checking every text before joining means no partial output, and the error returned is that
    // of the earliest failed piece.
    if (!text.ok()) return text.error();
    total += text->size();
  }
  std::string out;
  out.reserve(total);
  std::string key_line;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string& text = *texts[i];
    if (!pieces[i].continuation) {
      // The key line includes its newline and is kept for the runs that follow; each piece that is
      // not a continuation replaces it.
      key_line = text.substr(0, text.find('\n') + 1);
    } else {
      QN_CHECK(drop_key_line(text, key_line));
    }
    out += text;
    // Free each piece as it is copied, so the peak stays near one text.
    std::string().swap(text);
  }
  return out;
}

}  // namespace

Result<std::string> emit(const YamlValue& value) { return emit_document(value); }

Result<std::string> emit(const Mapping& map) {
  if (sequence_items(map) < kParallelItems) return emit_document(map);
  return emit_in_pieces(map);
}

// Takes the shortest digits that read back as the same double, then places the decimal point
// itself. The result has a point or an exponent, so it does not look like an integer.
std::string format_float(double value) {
  if (std::isnan(value)) return ".nan";
  if (std::isinf(value)) return value > 0 ? ".inf" : "-.inf";
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, std::size_t(end - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  // The exponent text carries a sign, as in "+02" or "-03", which atoi accepts.
  int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  int length = int(digits.size());
  int point = exponent + 1;  // digits before the decimal point
  // Whole numbers: 100 has digits "1" and point 3, so two zeros and ".0" give "100.0". Zero comes
  // out as "0.0".
  if (point >= length && point <= 16) {
    out += digits;
    out.append(std::size_t(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    // The point falls inside the digits: 12.5 has digits "125" and point 2.
    out += digits.substr(0, std::size_t(point));
    out += '.';
    out += digits.substr(std::size_t(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    // Small fractions: 0.001 has digits "1" and point -2, so two zeros go in after "0.".
    out.append(std::size_t(-point), '0');
    out += digits;
  } else {
    // Very large or small values keep an exponent: 1.5e20 has digits "15" and point 21, and 1e-6
    // has point -5 and gets no decimal point.
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += fmt::format("e{}", point - 1);
  }
  return out;
}

}  // namespace yaml
