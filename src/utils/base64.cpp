/*
 * Turns bytes into padded Base64 text and back. Both directions pack up to three bytes into one
 * 24-bit number, first byte highest, and move it in six-bit steps. The decode table is built at
 * compile time from the encoding alphabet, so the two cannot drift apart.
 */
#include "utils/base64.hpp"

#include <array>

#include <fmt/format.h>

namespace base64 {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xff;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}
constexpr auto kDecode = make_decode_table();

Error invalid_symbol(std::size_t offset) { return Error(fmt::format("invalid base64 symbol at offset {}", offset)); }

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Rounds up to whole groups of three: 4 bytes reserve (4 + 2) / 3 * 4 = 8 symbols.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(n >> shift) & 0x3f]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  std::uint32_t n = bytes[i] << 16;
  if (rest == 2) n |= bytes[i + 1] << 8;
  out.push_back(kAlphabet[(n >> 18) & 0x3f]);
  out.push_back(kAlphabet[(n >> 12) & 0x3f]);
  out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 0x3f] : '=');
  out.push_back('=');
  return out;
}

Result<std::vector<std::uint8_t>> decode(std::string_view text) {
  if (text.size() % 4 != 0) return Error(fmt::format("invalid base64 length {}", text.size()));
  std::size_t padding = 0;
  // The length check leaves at least four symbols here, so the second-last one exists. An '='
  // anywhere earlier counts as data and fails the table lookup.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::size_t data_end = text.size() - padding;
  for (std::size_t block = 0; block < text.size(); block += 4) {
    std::uint32_t n = 0;
    std::size_t symbols = 0;
    for (std::size_t j = block; j < block + 4 && j < data_end; ++j, ++symbols) {
      std::uint8_t value = kDecode[static_cast<unsigned char>(text[j])];
      if (value == kInvalid) return invalid_symbol(j);
      n |= static_cast<std::uint32_t>(value) << (18 - 6 * (j - block));
    }
    std::size_t bytes = symbols == 4 ? 3 : symbols - 1;
    // The bits below the last whole byte must be zero: "QQ==" gives n = 0x410000 and decodes to
    // 0x41, while "QR==" gives 0x411000 and is refused.
    if (symbols < 4 && (n & (0xffffffu >> (8 * bytes))) != 0) {
      return Error(fmt::format("invalid base64 padding bits at offset {}", block + symbols - 1));
    }
    for (std::size_t k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(n >> (16 - 8 * k)));
  }
  return out;
}

}  // namespace base64
