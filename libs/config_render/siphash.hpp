/*
 * Keeps the running state of an incremental 64-bit hash: all write calls feed one byte stream, and
 * finish() reads the result without changing that state.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace config_render {

// SipHash-1-3 under the all-zero key, fed incrementally.
class SipHasher13 {
 public:
  void write(const void* data, std::size_t size);
  void write_u8(std::uint8_t v) { write(&v, 1); }
  void write_u64(std::uint64_t v) { write(&v, sizeof v); }
  // Adds no length or terminator, so ab then c feeds the same bytes as a then bc.
  void write_str(std::string_view s) { write(s.data(), s.size()); }
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t m);

  std::uint64_t v0_ = 0x736f6d6570736575ULL;
  std::uint64_t v1_ = 0x646f72616e646f6dULL;
  std::uint64_t v2_ = 0x6c7967656e657261ULL;
  std::uint64_t v3_ = 0x7465646279746573ULL;
  std::uint64_t tail_ = 0;
  std::size_t tail_size_ = 0;
  std::size_t length_ = 0;
};

}  // namespace config_render
