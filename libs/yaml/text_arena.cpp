/*
 * Packs strings of 15 to 2048 bytes into reference-counted chunks and keeps the counts. A new
 * chunk starts with one hold, its maker's; each string packed into it adds another, and the memory
 * goes with the last hold. The count sits at the chunk's start, reached by stepping back from the
 * text.
 */
#include "yaml/text_arena.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace yaml {

namespace {

using Count = std::atomic<std::uint64_t>;
constexpr std::size_t kHeader = detail::TextChunk::kFirstText;
static_assert(sizeof(Count) == kHeader);

// Offsets into a chunk are 16 bits. Longer text than kLongText gets a chunk
// of its own, so a filled chunk wastes at most that much at its end.
constexpr std::size_t kChunkBytes = 65536 - 64;
constexpr std::size_t kLongText = 2048;

Count& count_of(const char* text, std::uint16_t offset) {
  return *std::launder(reinterpret_cast<Count*>(const_cast<char*>(text) - offset));
}

}  // namespace

char* detail::TextChunk::make(std::size_t bytes) {
  auto* raw = static_cast<char*>(::operator new(kHeader + bytes));
  new (raw) Count(1);
  return raw;
}

void detail::TextChunk::acquire(const char* text, std::uint16_t offset, std::uint64_t holds) noexcept {
  auto previous = count_of(text, offset).fetch_add(holds, std::memory_order_relaxed);
  // Stopping at half the 64-bit range keeps the count far from wrapping to zero, which would free
  // text still in use.
  if (previous >= std::uint64_t(std::numeric_limits<std::int64_t>::max())) std::abort();
}

void detail::TextChunk::drop(const char* text, std::uint16_t offset, std::uint64_t holds) noexcept {
  Count& count = count_of(text, offset);
  // fetch_sub returns the count before the subtraction, so equality means these were the last
  // holds. Acquire-release makes other threads' use of the text come before the delete.
  if (count.fetch_sub(holds, std::memory_order_acq_rel) != holds) return;
  count.~Count();
  ::operator delete(static_cast<void*>(&count));
}

TextArena::~TextArena() {
  if (chunk_ != nullptr) detail::TextChunk::drop(chunk_ + kHeader, kHeader);
}

YamlValue TextArena::string(std::string_view text) {
  if (text.size() <= YamlValue::kInlineText || text.size() > kLongText) return YamlValue(text);
  // used_ includes the header: at 64000, 1472 more bytes just fit, while 1473 start a new chunk at
  // offset 8.
  if (chunk_ == nullptr || used_ + text.size() > kChunkBytes) {
    if (chunk_ != nullptr) detail::TextChunk::drop(chunk_ + kHeader, kHeader);
    chunk_ = detail::TextChunk::make(kChunkBytes - kHeader);
    used_ = kHeader;
  }
  char* at = chunk_ + used_;
  std::memcpy(at, text.data(), text.size());
  auto offset = std::uint16_t(used_);
  used_ += text.size();
  detail::TextChunk::acquire(at, offset);
  return YamlValue::chunk_text(at, std::uint32_t(text.size()), offset);
}

}  // namespace yaml
