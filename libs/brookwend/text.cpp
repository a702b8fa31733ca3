/*
 * Text helpers for logging: ASCII case comparison, UTF-8 checking and repair, trimming, escaping
 * and matching of "::" targets. They work on bytes, and the UTF-8 functions share one small
 * decoder that checks only the lead byte and the length. Validation adds the stricter rules on
 * top, and the lossy conversion is built on validation.
 */
#include "brookwend/text.hpp"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace brookwend {

namespace {

// Changes ASCII letters alone, so the locale and the bytes of multi-byte characters have no
// influence.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Code points with the Unicode White_Space property, besides ASCII ones.
constexpr std::array<char32_t, 19> kWideSpaces{0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
                                               0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                                               0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

bool is_space(char32_t c) {
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return true;
  for (char32_t w : kWideSpaces) {
    if (c == w) return true;
  }
  return false;
}

// Decodes the code point starting at `i`; returns its length, 0 when invalid.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& out) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  // The mask drops the length marker of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
  // for four. For C3 A9 this gives 3, then (3 << 6) | 0x29 = 0xE9.
  char32_t cp = len == 1 ? b : b & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  out = cp;
  return len;
}

// Start of the code point that ends just before `end`.
std::size_t start_before(std::string_view s, std::size_t end) {
  // Needs end > 0, which the caller's loop condition ensures. The walk back covers at most four
  // bytes, the longest sequence.
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && end - i < 4) --i;
  return i;
}

}  // namespace

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t len = decode_at(text, i, cp);
    if (len == 0) return false;
    for (std::size_t k = 1; k < len; ++k) {
      // The decoder masks off these marker bits without testing them, so they are checked here.
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    // A code point must use its shortest form: C0 AF decodes to 0x2F, which fits in one byte, and
    // is rejected.
    bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Looks for the shortest valid piece of one to four bytes, which is a single code point. If
    // none fits, len ends above 4 or past the end of the input.
    std::size_t len = 1;
    while (len <= 4 && i + len <= bytes.size() && !is_valid_utf8(bytes.substr(i, len))) ++len;
    if (len <= 4 && i + len <= bytes.size()) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      // Moves on by one byte only, so a valid character right after a broken lead byte is kept.
      ++i;
    }
  }
  return out;
}

// The result is a view into the input and must not outlive it. Text made up of white space alone
// gives an empty view.
std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp = 0;
    std::size_t len = decode_at(text, begin, cp);
    if (len == 0 || !is_space(cp)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = start_before(text, end);
    char32_t cp = 0;
    // The decoded length must reach exactly to the end; a broken sequence there stops the trimming
    // and stays in the text.
    if (decode_at(text, start, cp) != end - start || !is_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool append_common_escape(std::string& out, char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return true;
    case '\\':
      out += "\\\\";
      return true;
    case '\n':
      out += "\\n";
      return true;
    case '\r':
      out += "\\r";
      return true;
    case '\t':
      out += "\\t";
      return true;
    default:
      // Nothing was appended, so the caller still has to output the character.
      return false;
  }
}

void append_debug_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (append_common_escape(out, c)) continue;
    if (c == '\0') {
      out += "\\0";
    } else if (u < 0x20 || u == 0x7F) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", u);
    } else {
      // Bytes from 0x80 up are copied as they are, which keeps UTF-8 characters whole.
      out += c;
    }
  }
  out += '"';
}

bool is_target_or_child(std::string_view target, std::string_view prefix) {
  if (!target.starts_with(prefix)) return false;
  // With the prefix "app", "app::net" matches but "apple" does not.
  return target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::");
}

}  // namespace brookwend
