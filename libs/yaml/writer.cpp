#include "yaml/writer.hpp"

#include <fmt/format.h>
#include <yaml.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "yaml/resolver.hpp"

namespace yaml {

namespace {

int append_output(void* data, unsigned char* buffer, size_t size) {
  static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
  return 1;
}

yaml_char_t* text_ptr(std::string_view s) { return reinterpret_cast<yaml_char_t*>(const_cast<char*>(s.data())); }

class Emitter {
 public:
  explicit Emitter(std::string& out) {
    yaml_emitter_initialize(&emitter_);
    yaml_emitter_set_output(&emitter_, append_output, &out);
    yaml_emitter_set_unicode(&emitter_, 1);
    yaml_emitter_set_width(&emitter_, -1);
  }
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;
  ~Emitter() { yaml_emitter_delete(&emitter_); }

  Status document(const YamlValue& value) {
    yaml_event_t ev;
    yaml_stream_start_event_initialize(&ev, YAML_UTF8_ENCODING);
    QN_CHECK(send(ev));
    yaml_document_start_event_initialize(&ev, nullptr, nullptr, nullptr, 1);
    QN_CHECK(send(ev));
    QN_CHECK(node(value, {}));
    yaml_document_end_event_initialize(&ev, 1);
    QN_CHECK(send(ev));
    yaml_stream_end_event_initialize(&ev);
    QN_CHECK(send(ev));
    if (yaml_emitter_flush(&emitter_) == 0) return failure();
    return {};
  }

 private:
  Status node(const YamlValue& value, std::string_view tag) {
    switch (value.kind()) {
      case Kind::kNull:
        return scalar("null", tag, YAML_PLAIN_SCALAR_STYLE);
      case Kind::kBool:
        return scalar(value.as_bool() ? "true" : "false", tag, YAML_PLAIN_SCALAR_STYLE);
      case Kind::kInt:
        return scalar(fmt::format_int(*value.to_i64()).str(), tag, YAML_PLAIN_SCALAR_STYLE);
      case Kind::kUInt:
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
        if (!tag.empty() || value.as_tagged().value.is_tagged()) {
          return Error("a tagged value cannot hold another tagged value");
        }
        return node(value.as_tagged().value, value.as_tagged().tag);
    }
    return {};
  }

  static yaml_scalar_style_t string_style(std::string_view text) {
    if (text.find('\n') != std::string_view::npos) return YAML_LITERAL_SCALAR_STYLE;
    if (needs_quotes(text)) return YAML_SINGLE_QUOTED_SCALAR_STYLE;
    return YAML_ANY_SCALAR_STYLE;
  }

  Status scalar(std::string_view text, std::string_view tag, yaml_scalar_style_t style) {
    std::string full_tag = tag_text(tag);
    yaml_event_t ev;
    int implicit = full_tag.empty() ? 1 : 0;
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
    if (tag.empty()) return {};
    return fmt::format("!{}", tag);
  }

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

Result<std::string> emit(const YamlValue& value) {
  std::string out;
  {
    Emitter emitter(out);
    QN_CHECK(emitter.document(value));
  }
  // libyaml closes a document that ends in a keep-chomped block with "...";
  // at the end of the text the block reads the same without it.
  constexpr std::string_view kEndMarker = "\n...\n";
  if (std::string_view(out).ends_with(kEndMarker)) out.resize(out.size() - kEndMarker.size() + 1);
  return out;
}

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
  int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  int length = int(digits.size());
  int point = exponent + 1;  // digits before the decimal point
  if (point >= length && point <= 16) {
    out += digits;
    out.append(std::size_t(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out += digits.substr(0, std::size_t(point));
    out += '.';
    out += digits.substr(std::size_t(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(std::size_t(-point), '0');
    out += digits;
  } else {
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
