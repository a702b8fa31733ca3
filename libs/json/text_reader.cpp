/*
 * Reads JSON text from front to back on demand: the caller peeks at the next token, reads scalars,
 * and walks a container with begin_object or begin_array and then next_key or next_element until
 * it returns false, consuming one value after each true. These calls share a byte position, a
 * nesting depth and a flag telling whether a comma is due. Text may arrive in pieces from a
 * source. Broken input ends in a thrown DecodeFailure with line and column. skip and capture
 * recurse over the same calls, while skip_unchecked finds a container's end from brackets and
 * quotes.
 */
#include "json/text_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <limits>

#include <fmt/format.h>

#include "json/failure.hpp"
#include "json/plain_run.hpp"
#include "text/hex_digit.hpp"

namespace json {
namespace {

// enter refuses the container that would bring depth_ to this number, so 127 may be open at once.
constexpr int kMaxDepth = 128;

bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

using text::hex_value;

// Expects a code point up to U+10FFFF that is no surrogate, which parse_escape ensures. U+00E9,
// for example, becomes 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Length of the UTF-8 sequence starting at s[i], or 0 when it is malformed
// (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  const auto cont = [&](std::size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    // After E0 a second byte under A0 would spell a code point below U+0800; after ED one above 9F
    // would spell a surrogate.
    if (c == 0xE0 && b(i + 1) < 0xA0) return 0;
    if (c == 0xED && b(i + 1) > 0x9F) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    if (c == 0xF0 && b(i + 1) < 0x90) return 0;
    if (c == 0xF4 && b(i + 1) > 0x8F) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

// The column is the number of bytes between the line start and index, so an index just past a byte
// yields that byte's column counted from 1. Clamping lets fail_peek be called at the end of the
// text, where it reports the same place as fail.
void TextReader::fail_at(std::size_t index, std::string_view message) const {
  index = std::min(index, text_.size());
  const std::string_view before = text_.substr(0, index);
  const std::size_t last_nl = before.rfind('\n');
  const std::size_t line_start = last_nl == std::string_view::npos ? 0 : last_nl + 1;
  std::size_t line = 1;
  for (std::size_t k = 0; k < line_start; ++k) {
    if (text_[k] == '\n') ++line;
  }
  throw DecodeFailure(fmt::format("{} at line {} column {}", message, line, index - line_start));
}

// fail names the last byte consumed, fail_peek the byte at pos_ that was looked at but not
// consumed. With `[1, 2}` and pos_ at 5, fail_peek reports column 6.
void TextReader::fail(std::string_view message) const { fail_at(pos_, message); }
void TextReader::fail_peek(std::string_view message) const { fail_at(pos_ + 1, message); }
void TextReader::fail_at_key(std::string_view message) const { fail_at(key_end_, message); }
void TextReader::fail_surplus_elements() const { fail_peek("trailing characters"); }

// Makes n bytes available from pos_ on, asking as often as needed. The source hands back the whole
// text so far, not just the new part, and a call that brings no growth means the end. text_ may
// then point elsewhere, so callers must keep offsets across such calls, not pointers.
bool TextReader::more_from_source(std::size_t n) {
  while (pos_ + n > text_.size()) {
    if (source_ == nullptr) return false;
    const std::size_t had = text_.size();
    text_ = source_->more(had);
    if (text_.size() <= had) return false;
  }
  return true;
}

void TextReader::skip_arriving_ws() {
  while (refill()) {
    while (pos_ < text_.size()) {
      if (!is_ws(text_[pos_])) return;
      ++pos_;
    }
  }
}

// Decides by the first byte alone and consumes only whitespace, so `nul` still counts as Null here
// and fails when read.
Token TextReader::peek() {
  skip_ws();
  if (at_end()) fail_peek("EOF while parsing a value");
  switch (cur()) {
    case 'n':
      return Token::Null;
    case 't':
    case 'f':
      return Token::Bool;
    case '"':
      return Token::String;
    case '[':
      return Token::Array;
    case '{':
      return Token::Object;
    default:
      if (cur() == '-' || is_digit(cur())) return Token::Number;
      fail_peek("expected value");
  }
}

void TextReader::expect_literal(std::string_view word) {
  if (have(word.size()) && text_.substr(pos_, word.size()) == word) {
    pos_ += word.size();
    return;
  }
  // The word did not match as a whole; going byte by byte finds the place to report. `trx`
  // consumes two bytes and fails at column 3, `tru` reports the end of input.
  for (char c : word) {
    if (at_end()) fail("EOF while parsing a value");
    if (cur() != c) fail_peek("expected ident");
    ++pos_;
  }
}

void TextReader::read_null() {
  skip_ws();
  expect_literal("null");
}

bool TextReader::read_bool() {
  skip_ws();
  if (!at_end() && cur() == 't') {
    expect_literal("true");
    return true;
  }
  expect_literal("false");
  return false;
}

Number TextReader::read_number() {
  skip_ws();
  return parse_number();
}

// Expects pos_ on the number's first byte. Checks the grammar while scanning, then picks the kind:
// integers that fit stay exact as Unsigned or Signed, and the rest become Float.
Number TextReader::parse_number() {
  const std::size_t start = pos_;
  bool negative = false;
  if (cur() == '-') {
    negative = true;
    ++pos_;
  }
  if (at_end()) fail("EOF while parsing a value");
  std::uint64_t magnitude = 0;
  bool overflow = false;
  if (cur() == '0') {
    ++pos_;
    if (!at_end() && is_digit(cur())) fail_peek("invalid number");
  } else if (is_digit(cur())) {
    while (!at_end() && is_digit(cur())) {
      const auto digit = static_cast<std::uint64_t>(cur() - '0');
      // Tested before multiplying: with 1844674407370955161 so far, a 5 gives the largest uint64
      // and passes, a 6 sets overflow. Scanning goes on, since the digits are later converted as a
      // float.
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
      magnitude = magnitude * 10 + digit;
      ++pos_;
    }
  } else {
    fail("invalid number");
  }
  bool fractional = false;
  if (!at_end() && cur() == '.') {
    fractional = true;
    ++pos_;
    if (at_end()) fail("EOF while parsing a value");
    if (!is_digit(cur())) fail_peek("invalid number");
    while (!at_end() && is_digit(cur())) ++pos_;
  }
  if (!at_end() && (cur() == 'e' || cur() == 'E')) {
    fractional = true;
    ++pos_;
    if (!at_end() && (cur() == '+' || cur() == '-')) ++pos_;
    if (at_end()) fail("EOF while parsing a value");
    if (!is_digit(cur())) fail_peek("invalid number");
    while (!at_end() && is_digit(cur())) ++pos_;
  }
  Number n;
  if (!fractional && !overflow) {
    if (!negative) {
      n.kind = Number::Kind::Unsigned;
      n.u = magnitude;
      return n;
    }
    // Minus zero has no integer form; it stays a float, as -0.0.
    if (magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) {
      n.kind = Number::Kind::Signed;
      // Subtracting as unsigned also covers 2^63, whose negative is the smallest int64 while its
      // positive has no int64 form.
      n.i = static_cast<std::int64_t>(0 - magnitude);
      return n;
    }
  }
  n.kind = Number::Kind::Float;
  // Taken only now, because scanning may have replaced text_.
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  auto [end, ec] = std::from_chars(first, last, n.f);
  // from_chars reports this for values too large and too small alike and leaves n.f unchanged.
  // strtod tells them apart: 1e400 becomes infinity and fails, 1e-400 becomes 0 and is accepted.
  if (ec == std::errc::result_out_of_range) {
    n.f = std::strtod(std::string(first, last).c_str(), nullptr);
    if (std::isinf(n.f)) fail("number out of range");
  }
  return n;
}

std::string_view TextReader::read_string() {
  skip_ws();
  return parse_string();
}

void TextReader::check_utf8(std::size_t begin, std::size_t end) const {
  const std::string_view s = text_.substr(0, end);
  for (std::size_t i = begin; i < end;) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = utf8_sequence(s, i);
    if (len == 0) fail_at(i + 1, "invalid unicode code point");
    i += len;
  }
}

// Without escapes the result is a view into text_; with one it is a view of scratch_, which the
// next escaped string overwrites. Callers that need the text longer must copy it.
std::string_view TextReader::parse_string() {
  ++pos_;  // opening quote
  const std::size_t begin = pos_;
  bool high = false;
  bool escape = false;
  while (!escape) {
    // Long plain texts (hex data) are passed at word speed.
    pos_ = detail::plain_run<true>(text_, pos_);
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        if (high) check_utf8(begin, pos_);
        ++pos_;
        return text_.substr(begin, pos_ - 1 - begin);
      }
      if (c == '\\') {
        escape = true;
        break;
      }
      if (c < 0x20) fail_peek("control character (\\u0000-\\u001F) found while parsing a string");
      high |= c >= 0x80;
      ++pos_;
    }
    if (!escape && !refill()) fail("EOF while parsing a string");
  }
  scratch_.assign(text_.data() + begin, pos_ - begin);
  std::size_t raw_begin = pos_;
  while (true) {
    if (at_end()) fail("EOF while parsing a string");
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') break;
    if (c == '\\') {
      if (high) check_utf8(raw_begin, pos_);
      high = false;
      ++pos_;
      parse_escape(scratch_);
      raw_begin = pos_;
      continue;
    }
    if (c < 0x20) fail_peek("control character (\\u0000-\\u001F) found while parsing a string");
    high |= c >= 0x80;
    scratch_.push_back(static_cast<char>(c));
    ++pos_;
  }
  if (high) check_utf8(raw_begin, pos_);
  ++pos_;
  return scratch_;
}

void TextReader::parse_escape(std::string& out) {
  if (at_end()) fail("EOF while parsing a string");
  const char c = text_[pos_++];
  switch (c) {
    case '"':
      out.push_back('"');
      return;
    case '\\':
      out.push_back('\\');
      return;
    case '/':
      out.push_back('/');
      return;
    case 'b':
      out.push_back('\b');
      return;
    case 'f':
      out.push_back('\f');
      return;
    case 'n':
      out.push_back('\n');
      return;
    case 'r':
      out.push_back('\r');
      return;
    case 't':
      out.push_back('\t');
      return;
    case 'u':
      break;
    default:
      fail("invalid escape");
  }
  const auto read_hex4 = [&]() -> std::uint32_t {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) fail("EOF while parsing a string");
      const int h = hex_value(text_[pos_]);
      if (h < 0) fail_peek("invalid escape");
      v = v * 16 + static_cast<std::uint32_t>(h);
      ++pos_;
    }
    return v;
  };
  std::uint32_t cp = read_hex4();
  if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone leading surrogate in hex escape");
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (!have(2) || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
      fail("unexpected end of hex escape");
    }
    pos_ += 2;
    const std::uint32_t low = read_hex4();
    if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
    // The pair d83d de00 gives 0x10000 + (0x3D << 10) + 0x200, which is U+1F600.
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(out, cp);
}

void TextReader::enter() {
  if (++depth_ >= kMaxDepth) fail_peek("recursion limit exceeded");
  ++pos_;
  // No comma is due before the first member. One flag serves all depths, because closing a
  // container clears it: the enclosing one has then had at least one member.
  first_ = true;
}

void TextReader::begin_object() {
  skip_ws();
  enter();
}

void TextReader::begin_array() {
  skip_ws();
  enter();
}

// Returns true with pos_ past the colon, and the caller must then consume the value before calling
// again. Reading that value may overwrite the bytes key views.
bool TextReader::next_key(std::string_view& key) {
  skip_ws();
  if (at_end()) fail_peek("EOF while parsing an object");
  if (cur() == '}') {
    ++pos_;
    --depth_;
    first_ = false;
    return false;
  }
  if (first_) {
    first_ = false;
  } else {
    if (cur() != ',') fail_peek("expected `,` or `}`");
    ++pos_;
    skip_ws();
    if (at_end()) fail_peek("EOF while parsing an object");
    if (cur() == '}') fail_peek("trailing comma");
  }
  if (cur() != '"') fail_peek("key must be a string");
  key = parse_string();
  // Kept because pos_ moves on past the colon, while fail_at_key has to report the key.
  key_end_ = pos_;
  skip_ws();
  if (at_end()) fail_peek("EOF while parsing an object");
  if (cur() != ':') fail_peek("expected `:`");
  ++pos_;
  return true;
}

// On true the element itself is still unread and not judged: `[1 2]` fails here on the missing
// comma, but `[,` is left for the read that follows.
bool TextReader::next_element() {
  skip_ws();
  if (at_end()) fail_peek("EOF while parsing a list");
  if (cur() == ']') {
    ++pos_;
    --depth_;
    first_ = false;
    return false;
  }
  if (first_) {
    first_ = false;
    return true;
  }
  if (cur() != ',') fail_peek("expected `,` or `]`");
  ++pos_;
  skip_ws();
  if (at_end()) fail_peek("EOF while parsing a list");
  if (cur() == ']') fail_peek("trailing comma");
  return true;
}

std::string_view TextReader::raw_value() {
  peek();
  const std::size_t begin = pos_;
  skip();
  return text_.substr(begin, pos_ - begin);
}

namespace {

// The bytes of one 64-byte block that matter to an unchecked skip, one bit
// per byte.
struct BlockMasks {
  std::uint64_t quotes = 0;
  std::uint64_t backslashes = 0;
  std::uint64_t opens = 0;   // [ {
  std::uint64_t closes = 0;  // ] }
};

#if defined(__SSE2__)
void block_masks(const char* block, BlockMasks& m) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i lower = _mm_set1_epi8(0x20);  // [ ] only differ from { } by this bit
  const __m128i open = _mm_set1_epi8('{');
  const __m128i close = _mm_set1_epi8('}');
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
    const __m128i folded = _mm_or_si128(v, lower);
    const auto bits = [](__m128i eq) {
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(eq)));
    };
    m.quotes |= bits(_mm_cmpeq_epi8(v, quote)) << (16 * k);
    m.backslashes |= bits(_mm_cmpeq_epi8(v, backslash)) << (16 * k);
    m.opens |= bits(_mm_cmpeq_epi8(folded, open)) << (16 * k);
    m.closes |= bits(_mm_cmpeq_epi8(folded, close)) << (16 * k);
  }
}
constexpr bool kBlockMasks = true;
#else
void block_masks(const char*, BlockMasks&) {}
constexpr bool kBlockMasks = false;
#endif

// Bit i set when an odd number of bits up to and including i are.
std::uint64_t prefix_xor(std::uint64_t x) {
  // Shifts of 1 to 32 let each bit gather all those below it. Bits 2 and 5 set give bits 2, 3 and
  // 4 set: with quotes, the opening one counts as inside and the closing one as outside.
  for (int shift = 1; shift < 64; shift *= 2) x ^= x << shift;
  return x;
}

}  // namespace

// Finds the end of a container by matching the brackets outside strings; scalars take the checked
// skip. What stands between the brackets is not validated, so `[nul, 1x]` passes.
std::string_view TextReader::skip_unchecked() {
  const Token token = peek();
  const std::size_t begin = pos_;
  if (token != Token::Array && token != Token::Object) {
    skip();
    return text_.substr(begin, pos_ - begin);
  }
  std::string closers;  // the closing bracket each open one waits for
  bool in_string = false;
  bool escaped = false;
  // A bracket outside strings at pos_; true once the value has ended.
  const auto bracket = [&](char c) {
    if (c == '[' || c == '{') {
      // depth_ stays untouched during this skip, so the open brackets are added to it to fail
      // where enter would: from depth_ 0, the 128th opening one sees 0 + 127 + 1.
      if (depth_ + static_cast<int>(closers.size()) + 1 >= kMaxDepth) fail_peek("recursion limit exceeded");
      closers.push_back(c == '[' ? ']' : '}');
      return false;
    }
    // closers is not empty here: the value's first byte is an opening bracket, and the skip
    // returns as soon as the last one closes.
    if (c != closers.back()) fail_peek(closers.back() == ']' ? "expected `,` or `]`" : "expected `,` or `}`");
    closers.pop_back();
    return closers.empty();
  };
  while (true) {
    // A block without backslashes: strings start and end at its quotes.
    BlockMasks m;
    // An escape pending from the bytes before would apply to the block's first byte, which the
    // masks can't show.
    const bool whole_block = kBlockMasks && !escaped && have(64);
    if (whole_block) block_masks(text_.data() + pos_, m);
    if (whole_block && m.backslashes == 0) {
      // prefix_xor knows only this block's quotes; when the block starts within a string, inside
      // and outside are swapped.
      const std::uint64_t inside = prefix_xor(m.quotes) ^ (in_string ? ~std::uint64_t{0} : 0);
      const std::size_t block = pos_;
      for (std::uint64_t brackets = (m.opens | m.closes) & ~inside; brackets != 0; brackets &= brackets - 1) {
        pos_ = block + static_cast<std::size_t>(__builtin_ctzll(brackets));
        if (bracket(text_[pos_])) {
          ++pos_;
          return text_.substr(begin, pos_ - begin);
        }
      }
      in_string ^= (__builtin_popcountll(m.quotes) & 1) != 0;
      pos_ = block + 64;
      continue;
    }
    // Handles blocks with a backslash, a pending escape and a rest of under 64 bytes. It stops
    // after at most 64 bytes so that the block path gets another try, with in_string and escaped
    // carried over.
    const std::size_t stop = std::min(text_.size(), pos_ + 64);
    for (; pos_ < stop; ++pos_) {
      const char c = text_[pos_];
      if (in_string) {
        if (escaped) {
          escaped = false;
        } else if (c == '\\') {
          escaped = true;
        } else if (c == '"') {
          in_string = false;
        }
      } else if (c == '"') {
        in_string = true;
      } else if (c == '[' || c == '{' || c == ']' || c == '}') {
        if (bracket(c)) {
          ++pos_;
          return text_.substr(begin, pos_ - begin);
        }
      }
    }
    if (at_end()) {
      if (in_string) fail("EOF while parsing a string");
      fail(closers.back() == ']' ? "EOF while parsing a list" : "EOF while parsing an object");
    }
  }
}

void TextReader::skip() {
  switch (peek()) {
    case Token::Null:
      read_null();
      return;
    case Token::Bool:
      read_bool();
      return;
    case Token::Number:
      parse_number();
      return;
    case Token::String:
      parse_string();
      return;
    case Token::Array:
      begin_array();
      while (next_element()) skip();
      return;
    case Token::Object: {
      begin_object();
      std::string_view key;
      while (next_key(key)) skip();
      return;
    }
  }
}

JsonValue TextReader::capture() {
  switch (peek()) {
    case Token::Null:
      read_null();
      return nullptr;
    case Token::Bool:
      return read_bool();
    case Token::Number: {
      const Number n = parse_number();
      if (n.kind == Number::Kind::Float) return n.f;
      if (n.kind == Number::Kind::Signed) return n.i;
      // Unsigned numbers that fit are returned as int64, so 5 goes out signed and values from 2^63
      // up stay unsigned.
      if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(n.u);
      }
      return n.u;
    }
    case Token::String:
      return JsonValue(parse_string());
    case Token::Array: {
      JsonArray array;
      begin_array();
      while (next_element()) array.push_back(capture());
      return array;
    }
    case Token::Object: {
      JsonObject object;
      begin_object();
      std::string_view key;
      while (next_key(key)) {
        // The key is copied because capturing the value may overwrite the bytes it views. A
        // repeated key takes the last value.
        std::string owned(key);
        object.insert_or_assign(owned, capture());
      }
      return object;
    }
  }
  return nullptr;
}

// Scalars are consumed so that their value can be described, while a container is named from its
// bracket and left unread.
std::string TextReader::unexpected() {
  switch (peek()) {
    case Token::Null:
      read_null();
      return "null";
    case Token::Bool:
      return describe_bool(read_bool());
    case Token::Number:
      return describe_number(parse_number());
    case Token::String:
      return describe_string(parse_string());
    case Token::Array:
      return "sequence";
    case Token::Object:
      return "map";
  }
  return {};
}

void TextReader::finish() {
  skip_ws();
  if (!at_end()) fail_peek("trailing characters");
}

}  // namespace json
