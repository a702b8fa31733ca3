/*
 * Implements the heap side of TriStr: making, sharing, splitting and freeing text that does not
 * sit inside the value. A shared value points at text that follows a holder count, while an owned
 * value points at a bare buffer, so the tag in the last byte decides how a pointer may be used and
 * freed. Copies go through copy_heap, which adds a holder or builds a new block, and destruction
 * goes through release_heap. The holder count is atomic, but the text itself is changed only when
 * this value is its sole holder.
 */
#include "tristr/tristr.hpp"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

// A shared block: the holder count, then the text. Values point at the text.
struct BlockHeader {
  std::atomic<std::uint64_t> count;
};
// The header size is also the distance from the start of a block to its text, which header_of
// steps back over.
static_assert(sizeof(BlockHeader) == 8);

// Valid only for text made by new_block; an owned buffer has no header in front of it.
BlockHeader* header_of(const char* text) {
  return reinterpret_cast<BlockHeader*>(const_cast<char*>(text) - sizeof(BlockHeader));
}

// The new block starts with one holder, the caller. The text gets no terminating zero, so its
// length must be kept beside the pointer.
char* new_block(std::string_view text) {
  auto* raw = static_cast<char*>(::operator new(sizeof(BlockHeader) + text.size()));
  new (raw) BlockHeader{1};
  char* out = raw + sizeof(BlockHeader);
  std::memcpy(out, text.data(), text.size());
  return out;
}

void acquire(const char* text) {
  // Relaxed order is enough because the caller already reaches the block through a live holder.
  // The check stops the program long before the count could wrap and free a block still in use.
  auto previous = header_of(text)->count.fetch_add(1, std::memory_order_relaxed);
  if (previous >= std::uint64_t(std::numeric_limits<std::int64_t>::max())) std::abort();
}

void drop(const char* text) {
  BlockHeader* header = header_of(text);
  // fetch_sub returns the count before the subtraction, so 1 means this was the last holder. The
  // acquire-release order makes the other holders' earlier use of the text finish before the
  // delete.
  if (header->count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  header->~BlockHeader();
  ::operator delete(header);
}

}  // namespace

TriStr::Block TriStr::Block::make(std::string_view text) { return Block(new_block(text), text.size()); }

TriStr::Block::~Block() {
  // The pointer is null once the block was moved from or handed to a TriStr.
  if (text_ != nullptr) drop(text_);
}

void TriStr::adopt(std::string&& text) {
  // Both branches copy the text, and spare capacity only picks the form: 30 bytes with capacity
  // 100 become shared.
  if (text.capacity() == text.size()) {
    set_owned_copy(text);
  } else {
    set_shared_copy(text);
  }
  // Swapping with a temporary frees the old buffer at once, where clear() could keep its capacity.
  std::string().swap(text);
}

TriStr::TriStr(Block&& block) {
  set_heap(block.text_, block.size_, kSharedTag);
  // The value takes over the block's hold without raising the count, so the Block destructor must
  // not drop it as well.
  block.text_ = nullptr;
}

TriStr TriStr::from_reader(std::string_view text) {
  TriStr out;
  if (text.size() <= kInlineCapacity) {
    out.set_inline(text);
  } else if (text.size() <= kReaderOwnedLimit) {
    out.set_owned_copy(text);
  } else {
    out.set_shared_copy(text);
  }
  return out;
}

void TriStr::copy_heap(const TriStr& other) {
  switch (other.form()) {
    case Form::kInline:
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      return;
    case Form::kOwned:
      if (other.length() <= kInlineCapacity) {
        set_inline(other.view());
      } else {
        // The source stays owned, so each further copy of it allocates another block; copies made
        // from the new shared value only raise the count.
        set_shared_copy(other.view());
      }
      return;
    case Form::kShared:
      acquire(other.pointer());
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      return;
  }
}

TriStr& TriStr::operator=(const TriStr& other) {
  if (this == &other) return *this;
  // The copy is made before the old text is released, so a failed allocation leaves this value as
  // it was.
  TriStr copy(other);
  return *this = std::move(copy);
}

std::string TriStr::into_string() && {
  std::string out(view());
  release();
  // Without this the destructor would release the same heap text a second time.
  set_empty();
  return out;
}

void TriStr::make_ascii_lowercase() {
  auto lower = [](char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (p[i] >= 'A' && p[i] <= 'Z') p[i] = char(p[i] - 'A' + 'a');
    }
  };
  if (is_inline()) {
    lower(reinterpret_cast<char*>(bytes_), tag() & 0x7F);
    return;
  }
  // Inline, owned and solely held shared text is lowered in place.
  if (form() == Form::kShared && shared_count() > 1) {
    // Other holders keep the old text: take a block of our own first.
    std::string_view old = view();
    char* fresh = new_block(old);
    // After this the old text may be gone; only the size of the old view is used from here on.
    drop(pointer());
    set_heap(fresh, old.size(), kSharedTag);
  }
  lower(const_cast<char*>(pointer()), length());
}

TriStr::Form TriStr::form() const {
  if (is_inline()) return Form::kInline;
  if (tag() == kOwnedTag) return Form::kOwned;
  return Form::kShared;
}

std::uint64_t TriStr::shared_count() const {
  if (form() != Form::kShared) return 0;
  return header_of(pointer())->count.load(std::memory_order_acquire);
}

// Writes the pointer to bytes 0-7, the length to 8-15 and the tag to 23. It does not release what
// the value held before, so callers must have done that.
void TriStr::set_heap(const char* p, std::size_t n, std::uint8_t tag) {
  std::memset(bytes_, 0, sizeof bytes_);
  std::uint64_t len = n;
  std::memcpy(bytes_, &p, sizeof p);
  std::memcpy(bytes_ + 8, &len, sizeof len);
  bytes_[23] = tag;
}

void TriStr::set_owned_copy(std::string_view text) {
  char* buffer = static_cast<char*>(::operator new(text.size()));
  std::memcpy(buffer, text.data(), text.size());
  set_heap(buffer, text.size(), kOwnedTag);
}

void TriStr::set_shared_copy(std::string_view text) { set_heap(new_block(text), text.size(), kSharedTag); }

// Leaves the stale pointer in the bytes; the caller must overwrite them or be ending the value's
// life.
void TriStr::release_heap() {
  switch (form()) {
    case Form::kInline:
      return;
    case Form::kOwned:
      if (length() != 0) ::operator delete(const_cast<char*>(pointer()));
      return;
    case Form::kShared:
      drop(pointer());
      return;
  }
}
