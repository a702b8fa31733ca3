#include "json/writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "json/float_text.hpp"
#include "json/plain_run.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace json {

void Writer::separate() {
  if (need_comma_) out_.push_back(',');
}

void Writer::begin_object() {
  separate();
  out_.push_back('{');
  need_comma_ = false;
}

void Writer::end_object() {
  out_.push_back('}');
  need_comma_ = true;
}

void Writer::key(std::string_view k) {
  separate();
  quoted(k);
  out_.push_back(':');
  need_comma_ = false;
}

void Writer::written_key(std::string_view text) {
  separate();
  out_.append(text);
  need_comma_ = false;
}

void Writer::written_member(std::string_view text) {
  separate();
  out_.append(text);
  need_comma_ = true;
}

std::string written_key_text(std::string_view k) {
  std::string out;
  Writer w(out);
  w.key(k);
  return out;
}

void Writer::begin_array() {
  separate();
  out_.push_back('[');
  need_comma_ = false;
}

void Writer::end_array() {
  out_.push_back(']');
  need_comma_ = true;
}

void Writer::null() {
  separate();
  out_ += "null";
  need_comma_ = true;
}

void Writer::boolean(bool b) {
  separate();
  out_ += b ? "true" : "false";
  need_comma_ = true;
}

void Writer::u64(std::uint64_t v) {
  separate();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, end);
  need_comma_ = true;
}

void Writer::i64(std::int64_t v) {
  separate();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, end);
  need_comma_ = true;
}

void Writer::f64(double v) {
  if (!std::isfinite(v)) return null();
  separate();
  out_ += float_json_text(v);
  need_comma_ = true;
}

void Writer::string(std::string_view s) {
  if (!short_plain({}, s)) {
    separate();
    quoted(s);
  }
  need_comma_ = true;
}

void Writer::member_string(std::string_view key, std::string_view s) {
  if (short_plain(key, s)) {
    need_comma_ = true;
    return;
  }
  written_key(key);
  string(s);
}

void Writer::begin_object_with(std::string_view text) {
  separate();
  out_.append(text);
  need_comma_ = true;
}

namespace {

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// How many leading bytes go out as they are.
std::size_t plain_prefix(std::string_view s) {
  std::size_t i = detail::plain_run<false>(s, 0);
  while (i < s.size() && !needs_escape(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

#if defined(__SSE2__)
// Bits of the first 16 bytes at p that a JSON string has to escape.
unsigned special_bytes(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i special =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                   _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1f)), v));
  return static_cast<unsigned>(_mm_movemask_epi8(special));
}
#endif

}  // namespace

// Names and ids, most of the strings of a large text, are short and plain:
// with their comma, key and quotes they go out in one append, checked 16
// bytes a step in a copy on the stack.
bool Writer::short_plain(std::string_view prefix, std::string_view s) {
#if defined(__SSE2__)
  constexpr std::size_t kMaxPrefix = 24, kMax = 46;
  if (prefix.size() > kMaxPrefix || s.size() > kMax) return false;
  alignas(16) char piece[kMaxPrefix + kMax + 18];
  piece[0] = ',';
  if (!prefix.empty()) std::memcpy(piece + 1, prefix.data(), prefix.size());
  char* text = piece + 2 + prefix.size();
  text[-1] = '"';
  if (!s.empty()) std::memcpy(text, s.data(), s.size());
  for (std::size_t at = 0; at < s.size(); at += 16) {
    const std::size_t left = s.size() - at;
    const unsigned in_text = left >= 16 ? 0xffffu : (1u << left) - 1;
    if ((special_bytes(text + at) & in_text) != 0) return false;
  }
  text[s.size()] = '"';
  const std::size_t skip = need_comma_ ? 0 : 1;
  out_.append(piece + skip, static_cast<std::size_t>(text + s.size() + 1 - piece) - skip);
  return true;
#else
  (void)prefix;
  (void)s;
  return false;
#endif
}

void Writer::quoted(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out_.push_back('"');
  const std::size_t plain = plain_prefix(s);
  if (plain == s.size()) {
    out_.append(s);
    out_.push_back('"');
    return;
  }
  std::size_t run = 0;
  for (std::size_t i = plain; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (!needs_escape(c)) continue;
    out_.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\f':
        out_ += "\\f";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      default:
        out_ += "\\u00";
        out_.push_back(kHex[c >> 4]);
        out_.push_back(kHex[c & 0xF]);
    }
  }
  out_.append(s.data() + run, s.size() - run);
  out_.push_back('"');
}

void Writer::value(const JsonValue& v, KeyOrder order) {
  switch (v.kind()) {
    case boost::json::kind::null:
      return null();
    case boost::json::kind::bool_:
      return boolean(v.get_bool());
    case boost::json::kind::int64:
      return i64(v.get_int64());
    case boost::json::kind::uint64:
      return u64(v.get_uint64());
    case boost::json::kind::double_:
      return f64(v.get_double());
    case boost::json::kind::string:
      return string(v.get_string());
    case boost::json::kind::array:
      begin_array();
      for (const JsonValue& e : v.get_array()) value(e, order);
      return end_array();
    case boost::json::kind::object: {
      const JsonObject& object = v.get_object();
      begin_object();
      if (order == KeyOrder::AsStored) {
        for (const auto& member : object) {
          key(member.key());
          value(member.value(), order);
        }
        return end_object();
      }
      std::vector<const boost::json::key_value_pair*> members;
      members.reserve(object.size());
      for (const auto& member : object) members.push_back(&member);
      std::sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->key() < b->key(); });
      for (const auto* member : members) {
        key(member->key());
        value(member->value(), order);
      }
      return end_object();
    }
  }
}

std::string to_text(const JsonValue& v, KeyOrder order) {
  std::string out;
  Writer w(out);
  w.value(v, order);
  return out;
}

std::string string_literal(std::string_view text) {
  std::string out;
  Writer(out).string(text);
  return out;
}

}  // namespace json
