#include "mihomo-control/client/stream_id.hpp"

#include <cstring>

#include <fmt/format.h>

#include "platform/random.hpp"
#include "text/hex_digit.hpp"

namespace mihomo {
namespace {

using text::hex_value;

bool hyphen_at(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

Error invalid(std::string_view text) {
  return Error(
      fmt::format("invalid UUID `{}`, expected a UUID text such as 67e55044-10b1-426f-9247-bb680e5fe0c8", text));
}

}  // namespace

Result<StreamId> StreamId::generate() {
  StreamId id;
  QN_CHECK(platform::fill_random(id.bytes));
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0f) | 0x40);  // version 4
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return id;
}

Result<StreamId> StreamId::parse(std::string_view text) {
  const bool hyphenated = text.size() == 36;
  if (!hyphenated && text.size() != 32) return invalid(text);
  StreamId id;
  std::size_t digit = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (hyphenated && hyphen_at(i)) {
      if (text[i] != '-') return invalid(text);
      continue;
    }
    int v = hex_value(text[i]);
    if (v < 0) return invalid(text);
    id.bytes[digit / 2] = static_cast<std::uint8_t>(id.bytes[digit / 2] | (digit % 2 == 0 ? v << 4 : v));
    ++digit;
  }
  return id;
}

std::string StreamId::to_text() const {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    fmt::format_to(std::back_inserter(out), "{:02x}", bytes[i]);
  }
  return out;
}

std::size_t StreamIdHash::operator()(const StreamId& id) const {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  std::memcpy(&a, id.bytes.data(), 8);
  std::memcpy(&b, id.bytes.data() + 8, 8);
  return std::hash<std::uint64_t>{}(a ^ (b * 0x9e3779b97f4a7c15ull));
}

}  // namespace mihomo
