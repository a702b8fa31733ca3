#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace json::detail {

// Where the run of bytes from `pos` that no JSON string has to treat apart
// (quote, backslash, control characters; with `high`, bytes of multi-byte
// sequences too) ends, found 16 and 8 bytes a step: at the first such byte,
// or fewer than 8 bytes before the end of the text, where the caller's byte
// loop goes on.
template <bool high>
std::size_t plain_run(std::string_view text, std::size_t pos) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1f);
  while (pos + 16 <= text.size()) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
    __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                   _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));
    if constexpr (high) special = _mm_or_si128(special, v);
    if (const int mask = _mm_movemask_epi8(special); mask != 0) {
      return pos + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
    pos += 16;
  }
#endif
  static_assert(std::endian::native == std::endian::little, "a word's first byte is its lowest");
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  while (pos + 8 <= text.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + pos, 8);
    const std::uint64_t quote_bytes = word ^ (kOnes * '"');
    const std::uint64_t backslash_bytes = word ^ (kOnes * '\\');
    std::uint64_t special = ((quote_bytes - kOnes) & ~quote_bytes) | ((backslash_bytes - kOnes) & ~backslash_bytes) |
                            ((word - kOnes * 0x20) & ~word);
    if constexpr (high) special |= word;
    // The lowest flagged byte is a true one (a borrow only flags bytes above it).
    if ((special & kHighs) != 0) return pos + static_cast<std::size_t>(__builtin_ctzll(special & kHighs)) / 8;
    pos += 8;
  }
  return pos;
}

}  // namespace json::detail
