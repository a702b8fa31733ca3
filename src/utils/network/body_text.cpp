/*
 * Decodes a response body to UTF-8 after choosing one entry of the encoding table. decode_body
 * looks for a byte-order mark first, then for a charset that charset_of pulls from the
 * Content-Type and find_encoding resolves, and falls back to UTF-8. decode_as then handles two
 * special encodings itself and gives the others to the platform's decoder. The table is constant,
 * so lookups need no locking.
 */
#include "utils/network/body_text.hpp"
#include "platform/text_decoding.hpp"
#include "text/ascii.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace network {
namespace {

struct Encoding {
  std::string_view name;    // the WHATWG name
  std::string_view labels;  // separated by single spaces
};

// The label table of the WHATWG Encoding Standard.
const std::array<Encoding, 40> kEncodings{{
    {"UTF-8", "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    {"IBM866", "866 cp866 csibm866 ibm866"},
    {"ISO-8859-2", "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {"ISO-8859-3", "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    {"ISO-8859-4", "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    {"ISO-8859-5", "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 iso_8859-5:1988"},
    {"ISO-8859-6",
     "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    {"ISO-8859-7",
     "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 iso_8859-7 iso_8859-7:1987 sun_eu_greek"},
    {"ISO-8859-8",
     "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 iso_8859-8 iso_8859-8:1988 visual"},
    {"ISO-8859-8-I", "csiso88598i iso-8859-8-i logical"},
    {"ISO-8859-10", "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {"ISO-8859-13", "iso-8859-13 iso8859-13 iso885913"},
    {"ISO-8859-14", "iso-8859-14 iso8859-14 iso885914"},
    {"ISO-8859-15", "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {"ISO-8859-16", "iso-8859-16"},
    {"KOI8-R", "cskoi8r koi koi8 koi8-r koi8_r"},
    {"KOI8-U", "koi8-ru koi8-u"},
    {"macintosh", "csmacintosh mac macintosh x-mac-roman"},
    {"windows-874", "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {"windows-1250", "cp1250 windows-1250 x-cp1250"},
    {"windows-1251", "cp1251 windows-1251 x-cp1251"},
    {"windows-1252",
     "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 iso88591 iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252"},
    {"windows-1253", "cp1253 windows-1253 x-cp1253"},
    {"windows-1254",
     "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 latin5 windows-1254 x-cp1254"},
    {"windows-1255", "cp1255 windows-1255 x-cp1255"},
    {"windows-1256", "cp1256 windows-1256 x-cp1256"},
    {"windows-1257", "cp1257 windows-1257 x-cp1257"},
    {"windows-1258", "cp1258 windows-1258 x-cp1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic x-mac-ukrainian"},
    {"GBK", "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk"},
    {"gb18030", "gb18030"},
    {"Big5", "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {"EUC-JP", "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {"ISO-2022-JP", "csiso2022jp iso-2022-jp"},
    {"Shift_JIS", "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {"EUC-KR",
     "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 ksc_5601 windows-949"},
    {"replacement", "csiso2022kr hz-gb-2312 iso-2022-cn iso-2022-cn-ext iso-2022-kr replacement"},
    {"x-user-defined", "x-user-defined"},
    {"UTF-16BE", "unicodefffe utf-16be"},
    {"UTF-16LE", "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
}};

// U+FFFD, the replacement character, as UTF-8 bytes.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kAsciiSpace = " \t\n\f\r";

// The check for npos must come first: a text of white space only has no last character to measure
// to, and yields an empty view.
std::string_view trim_ascii(std::string_view text) {
  const auto first = text.find_first_not_of(kAsciiSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kAsciiSpace) - first + 1);
}

// Compares whole labels in lower case, with outer white space trimmed: " Latin1 " matches "latin1"
// and leads to windows-1252. An empty label matches nothing, because the table holds no empty
// label. The returned pointer refers to the static table.
const Encoding* find_encoding(std::string_view label) {
  const std::string key = text::lower_ascii(trim_ascii(label));
  for (const Encoding& encoding : kEncodings) {
    for (std::size_t start = 0; start < encoding.labels.size();) {
      // The last label has no space after it; min turns npos into the end of the string, and the
      // next start then lies past the end and stops the loop.
      const std::size_t end = std::min(encoding.labels.find(' ', start), encoding.labels.size());
      if (encoding.labels.substr(start, end - start) == key) return &encoding;
      start = end + 1;
    }
  }
  return nullptr;
}

// The name must be in the table in exactly this spelling, since the search result is dereferenced
// unchecked.
const Encoding& named(std::string_view name) { return *std::ranges::find(kEncodings, name, &Encoding::name); }

// The characters of an HTTP token: visible ASCII without the separators. The unsigned parameter
// keeps bytes from 0x80 up from turning negative.
bool is_token_char(unsigned char c) {
  return c > 0x20 && c < 0x7F &&
         std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) == std::string_view::npos;
}

bool is_token(std::string_view text) { return !text.empty() && std::ranges::all_of(text, is_token_char); }

// x-user-defined: ASCII as is, 0x80-0xFF to U+F780-U+F7FF.
std::string user_defined(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    // The whole range needs three UTF-8 bytes: 0x80 becomes U+F780, written EF 9E 80, and 0xFF
    // becomes U+F7FF, written EF 9F BF.
    const unsigned code = 0xF780 + (c - 0x80);
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

// "replacement" turns a body of any length into a single U+FFFD, but leaves an empty one empty.
// When the platform's decoder gives no text, the bytes are returned unchanged.
std::string decode_as(std::string_view bytes, const Encoding& encoding) {
  if (encoding.name == "replacement") return bytes.empty() ? std::string() : std::string(kReplacement);
  if (encoding.name == "x-user-defined") return user_defined(bytes);
  if (auto text = platform::decode_to_utf8(bytes, encoding.name)) return *std::move(text);
  return std::string(bytes);
}

}  // namespace

// The view points at a string literal of the table, so it stays valid after the label is gone.
std::optional<std::string_view> encoding_for_label(std::string_view label) {
  const Encoding* encoding = find_encoding(label);
  if (encoding == nullptr) return std::nullopt;
  return encoding->name;
}

std::optional<std::string> charset_of(std::string_view content_type) {
  // One control character other than tab, or one byte outside ASCII, rejects the whole header
  // value before it is parsed.
  if (!std::ranges::all_of(content_type, [](unsigned char c) { return c == '\t' || (c >= 0x20 && c < 0x7F); })) {
    return std::nullopt;
  }
  std::size_t semicolon = content_type.find(';');
  // Without a semicolon substr takes the whole text, and the parameter loop below is never
  // entered.
  const std::string_view essence = trim_ascii(content_type.substr(0, semicolon));
  const std::size_t slash = essence.find('/');
  if (slash == std::string_view::npos || !is_token(essence.substr(0, slash)) || !is_token(essence.substr(slash + 1))) {
    return std::nullopt;
  }
  while (semicolon != std::string_view::npos) {
    const std::size_t next = content_type.find(';', semicolon + 1);
    // For the last parameter next is npos; the count is then larger than what is left, and substr
    // clamps it.
    const std::string_view parameter = trim_ascii(content_type.substr(semicolon + 1, next - semicolon - 1));
    semicolon = next;
    const std::size_t equals = parameter.find('=');
    // The parameter name is matched without regard to case, but not trimmed before "=", so
    // "charset =utf-8" is passed over.
    if (equals == std::string_view::npos || text::lower_ascii(parameter.substr(0, equals)) != "charset") continue;
    std::string_view value = parameter.substr(equals + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // The first charset with a value wins. An empty one is skipped and the search goes on:
    // "text/html; charset=; charset=gbk" gives "gbk".
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

std::string decode_body(std::string_view bytes, std::optional<std::string_view> content_type) {
  // The mark is checked before the header because it overrides the charset, and it is cut off so
  // that it does not show up in the text.
  if (bytes.starts_with("\xEF\xBB\xBF")) return decode_as(bytes.substr(3), named("UTF-8"));
  if (bytes.starts_with("\xFF\xFE")) return decode_as(bytes.substr(2), named("UTF-16LE"));
  if (bytes.starts_with("\xFE\xFF")) return decode_as(bytes.substr(2), named("UTF-16BE"));
  std::optional<std::string> charset = content_type ? charset_of(*content_type) : std::nullopt;
  // A missing header, an invalid media type and an unknown label all end in a null encoding, and
  // so in UTF-8.
  const Encoding* encoding = charset ? find_encoding(*charset) : nullptr;
  return decode_as(bytes, encoding ? *encoding : named("UTF-8"));
}

}  // namespace network
