/*
 * Shares one counted block of text among its copies. bytes_ points kFirst bytes into the chunk, at
 * the text itself, and acquire and drop are given that pointer together with kFirst; a null bytes_
 * means nothing is held.
 */
#include "yaml/source_text.hpp"

#include <cstring>
#include <utility>

#include "yaml/text_arena.hpp"

namespace yaml {

namespace {

// A source is a text chunk whose text starts at its first byte.
constexpr std::uint16_t kFirst = detail::TextChunk::kFirstText;

}  // namespace

SourceText SourceText::with_size(std::size_t size) {
  SourceText out;
  out.bytes_ = detail::TextChunk::make(size) + kFirst;
  out.size_ = size;
  return out;
}

SourceText SourceText::copy_of(std::string_view text) {
  SourceText out = with_size(text.size());
  if (!text.empty()) std::memcpy(out.bytes_, text.data(), text.size());
  return out;
}

SourceText::SourceText(const SourceText& other) noexcept : bytes_(other.bytes_), size_(other.size_) {
  if (bytes_ != nullptr) detail::TextChunk::acquire(bytes_, kFirst);
}

SourceText::SourceText(SourceText&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SourceText& SourceText::operator=(const SourceText& other) noexcept {
  // The new hold is taken before the old one is let go, so assigning a source to itself keeps its
  // bytes.
  SourceText copy(other);
  return *this = std::move(copy);
}

SourceText& SourceText::operator=(SourceText&& other) noexcept {
  // old carries the previous bytes out and drops their hold on return.
  SourceText old(std::move(*this));
  bytes_ = std::exchange(other.bytes_, nullptr);
  size_ = std::exchange(other.size_, 0);
  return *this;
}

SourceText::~SourceText() {
  if (bytes_ != nullptr) detail::TextChunk::drop(bytes_, kFirst);
}

void SourceText::shrink(std::size_t size) {
  if (size < size_) size_ = size;
}

}  // namespace yaml
