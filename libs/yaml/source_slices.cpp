/*
 * Turns parsed scalars into strings that share the source's memory. string() works back from a
 * scalar's end mark to where its text would start and compares the bytes there, while byte_of()
 * turns the mark's character count into a byte offset by walking on from where the last call
 * stopped. Each slice handed out uses up one hold on the source, taken in batches, and the
 * destructor gives the unused ones back.
 */
#include "yaml/source_slices.hpp"

#include <cstring>
#include <limits>

#include "yaml/text_arena.hpp"

namespace yaml::detail {

namespace {

constexpr std::uint64_t kHoldBatch = 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

SourceSlices::SourceSlices(const SourceText& source, std::string_view text)
    : source_(source.data()),
      text_(text),
      text_offset_(text.empty() ? 0 : std::size_t(text.data() - source.data())),
      // libyaml drops a leading mark before it counts; one further on is a
      // character like any other.
      first_byte_(text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0),
      byte_(first_byte_) {}

SourceSlices::~SourceSlices() {
  if (spare_holds_ > 0) TextChunk::drop(source_, TextChunk::kFirstText, spare_holds_);
}

std::size_t SourceSlices::byte_of(std::size_t index) {
  if (index < index_) {
    index_ = 0;
    byte_ = first_byte_;
  }
  const char* p = text_.data();
  const std::size_t size = text_.size();
  std::size_t left = index - index_;
  std::size_t at = byte_;
  while (left > 0 && at < size) {
    std::uint64_t word = 0;
    if (left >= sizeof word && size - at >= sizeof word) {
      std::memcpy(&word, p + at, sizeof word);
      if ((word & 0x8080808080808080ull) == 0) {  // eight ASCII characters
        at += sizeof word;
        left -= sizeof word;
        continue;
      }
    }
    // One character is its lead byte and the continuation bytes (10xxxxxx) after it, so 香 moves at
    // by three and left by one.
    ++at;
    while (at < size && (static_cast<unsigned char>(p[at]) & 0xC0) == 0x80) ++at;
    --left;
  }
  // If the text ends first, left is what could not be walked, so index_ and byte_ still name the
  // same place.
  index_ = index - left;
  byte_ = at;
  return at;
}

std::optional<YamlValue> SourceSlices::string(const yaml_event_t& ev) {
  const std::size_t size = ev.data.scalar.length;
  std::size_t closing = 0;  // the quote between the text and the end mark
  switch (ev.data.scalar.style) {
    case YAML_PLAIN_SCALAR_STYLE:
      break;
    case YAML_SINGLE_QUOTED_SCALAR_STYLE:
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE:
      closing = 1;
      break;
    default:
      return std::nullopt;
  }
  if (size > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
  const std::size_t end = byte_of(ev.end_mark.index);
  if (end < size + closing) return std::nullopt;
  // In a: 'xy' the end mark is 7 and size is 2, so start is 7 - 1 - 2 = 4, the x.
  const std::size_t start = end - closing - size;
  if (std::memcmp(text_.data() + start, ev.data.scalar.value, size) != 0) return std::nullopt;
  const std::size_t offset = text_offset_ + start;
  if (offset > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  if (spare_holds_ == 0) {
    TextChunk::acquire(source_, TextChunk::kFirstText, kHoldBatch);
    spare_holds_ = kHoldBatch;
  }
  --spare_holds_;
  return YamlValue::source_slice(source_, std::uint32_t(offset), std::uint16_t(size));
}

}  // namespace yaml::detail
