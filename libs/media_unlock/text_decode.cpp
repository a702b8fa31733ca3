/*
 * Turns the bytes of a body into UTF-8 text. decode_text reads the charset from the content type
 * and picks one of two paths: widening each byte into a code point, or copying well-formed UTF-8
 * and replacing the bytes that are not. Neither path reports an error, and both return an owned
 * string.
 */
#include "media_unlock/text_decode.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace media_unlock {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters, as std::tolower is undefined for negative values other
  // than EOF.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// For `text/html; Charset="ISO-8859-1"; a=b` this gives `iso-8859-1`: lower-cased, cut at the next
// semicolon, then stripped of quotes and blanks.
std::string charset_of(std::string_view content_type) {
  const std::string type = lower(content_type);
  const auto at = type.find("charset=");
  if (at == std::string::npos) return "";
  std::string value = type.substr(at + 8);
  value = value.substr(0, value.find(';'));
  std::erase_if(value, [](char c) { return c == '"' || c == '\'' || c == ' ' || c == '\t'; });
  return value;
}

// Writes one to three bytes, so cp must not exceed 0xFFFF. 0xE9 becomes C3 A9.
void append_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string from_latin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Reading each byte as unsigned char keeps 0x80 to 0xFF from turning into huge code points
  // through sign extension.
  for (unsigned char c : bytes) append_code_point(out, c);
  return out;
}

// Length of the well-formed UTF-8 sequence at the start of `rest`, or 0.
std::size_t sequence_length(std::string_view rest) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // Bounds for the second byte. E0 and F0 raise the lower one to shut out overlong forms, ED
  // lowers the upper one to shut out surrogates, and F4 stops at U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the input counts as malformed. The test must come before the
  // reads below.
  if (rest.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t length = sequence_length(bytes);
    if (length == 0) {
      out += kReplacement;
      // Only one byte is dropped, so a cut-off E2 82 yields two replacement characters.
      bytes.remove_prefix(1);
      continue;
    }
    out.append(bytes.substr(0, length));
    bytes.remove_prefix(length);
  }
  return out;
}

}  // namespace

std::string decode_text(std::string_view bytes, std::optional<std::string_view> content_type) {
  static constexpr std::array<std::string_view, 4> kLatin1 = {"iso-8859-1", "latin1", "l1", "us-ascii"};
  const std::string charset = content_type ? charset_of(*content_type) : "";
  if (std::ranges::find(kLatin1, charset) != kLatin1.end()) return from_latin1(bytes);
  return lossy_utf8(bytes);
}

}  // namespace media_unlock
