#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "yaml/value.hpp"

namespace yaml {

// Where a document reader puts the text of its strings: packed one after the
// other into shared chunks, so that a string costs its bytes and no
// allocation of its own. Every string value holds its chunk, and a chunk is
// freed with the last value holding it; the arena itself only holds the
// chunk it is filling.
//
//   TextArena arena;
//   YamlValue name = arena.string("node17.example.net");
class TextArena {
 public:
  TextArena() = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;
  ~TextArena();

  YamlValue string(std::string_view text);

 private:
  char* chunk_ = nullptr;
  std::size_t used_ = 0;
};

namespace detail {

// A text chunk: a holder count, then text. A value finds the count from its
// text and the offset it keeps. Holds may be taken and given back several
// at a time.
struct TextChunk {
  // Where the text starts, from the chunk's start.
  static constexpr std::uint16_t kFirstText = sizeof(std::uint64_t);
  static char* make(std::size_t bytes);
  static void acquire(const char* text, std::uint16_t offset, std::uint64_t holds = 1) noexcept;
  static void drop(const char* text, std::uint16_t offset, std::uint64_t holds = 1) noexcept;
};

}  // namespace detail

}  // namespace yaml
