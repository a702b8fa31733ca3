#pragma once

#include <fmt/format.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

// Text for names and identifiers that exist in large numbers and are copied
// often. Three machine words: up to 23 bytes live inside the value; longer
// text lives in a heap buffer owned by this value alone, or in a
// reference-counted block shared by every copy. The form never shows through
// equality, ordering, hashing or output.
class TriStr {
 public:
  enum class Form : std::uint8_t { kInline, kOwned, kShared };

  static constexpr std::size_t kInlineCapacity = 23;
  // Up to this length a document reader's text gets an exact-size buffer of
  // its own; longer text goes straight into a shared block.
  static constexpr std::size_t kReaderOwnedLimit = 1008;

  // A reference-counted text block, for handing one block to many values.
  class Block {
   public:
    static Block make(std::string_view text);
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    Block(Block&& other) noexcept : text_(other.text_), size_(other.size_) { other.text_ = nullptr; }
    ~Block();
    std::string_view view() const { return {text_, size_}; }

   private:
    friend class TriStr;
    Block(char* text, std::size_t size) : text_(text), size_(size) {}
    char* text_;
    std::size_t size_;
  };

  TriStr() noexcept { set_empty(); }
  TriStr(std::string_view text) {  // NOLINT: text converts implicitly
    if (text.size() <= kInlineCapacity) {
      set_inline(text);
      return;
    }
    set_shared_copy(text);
  }
  TriStr(const char* text) : TriStr(std::string_view(text)) {}
  TriStr(const std::string& text) : TriStr(std::string_view(text)) {}
  // Leaves `text` empty.
  TriStr(std::string&& text) {
    if (text.size() <= kInlineCapacity) {
      set_inline(text);
      text.clear();
      return;
    }
    adopt(std::move(text));
  }
  TriStr(Block&& block);

  // Text handed over by a document reader while it decodes a string field.
  static TriStr from_reader(std::string_view text);
  static std::optional<TriStr> clone_option(const std::optional<TriStr>& value) { return value; }

  // The inline form, nearly every name and id, is copied and dropped here
  // in the header; the heap forms out of line.
  TriStr(const TriStr& other) {
    if (other.is_inline()) {
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      return;
    }
    copy_heap(other);
  }
  TriStr(TriStr&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.set_empty();
  }
  TriStr& operator=(const TriStr& other);
  TriStr& operator=(TriStr&& other) noexcept {
    if (this == &other) return *this;
    release();
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.set_empty();
    return *this;
  }
  ~TriStr() { release(); }

  std::string_view view() const {
    if (is_inline()) return {reinterpret_cast<const char*>(bytes_), std::size_t(tag() & 0x7F)};
    return {pointer(), length()};
  }
  operator std::string_view() const { return view(); }  // NOLINT
  const char* data() const { return view().data(); }
  std::size_t size() const { return is_inline() ? std::size_t(tag() & 0x7F) : length(); }
  bool empty() const { return size() == 0; }
  std::string str() const { return std::string(view()); }
  std::string into_string() &&;

  void make_ascii_lowercase();

  Form form() const;
  // Holders of a shared block (0 for the other forms); for checks and tests.
  std::uint64_t shared_count() const;

  bool eq(const TriStr& other) const { return view() == other.view(); }
  bool eq_str(std::string_view text) const { return view() == text; }

  friend bool operator==(const TriStr& a, const TriStr& b) { return a.eq(b); }
  friend bool operator==(const TriStr& a, std::string_view b) { return a.eq_str(b); }
  friend std::strong_ordering operator<=>(const TriStr& a, const TriStr& b) { return a.view().compare(b.view()) <=> 0; }
  friend std::strong_ordering operator<=>(const TriStr& a, std::string_view b) { return a.view().compare(b) <=> 0; }
  friend bool operator==(const TriStr& a, const std::string& b) { return a.eq_str(b); }
  friend bool operator==(const TriStr& a, const char* b) { return a.eq_str(b); }
  friend std::strong_ordering operator<=>(const TriStr& a, const std::string& b) { return a.view().compare(b) <=> 0; }
  friend std::strong_ordering operator<=>(const TriStr& a, const char* b) { return a.view().compare(b) <=> 0; }
  friend std::ostream& operator<<(std::ostream& out, const TriStr& s) { return out << s.view(); }

 private:
  static constexpr std::uint8_t kOwnedTag = 1;
  static constexpr std::uint8_t kSharedTag = 0;

  std::uint8_t tag() const { return bytes_[23]; }
  bool is_inline() const { return (tag() & 0x80) != 0; }
  const char* pointer() const {
    const char* p;
    std::memcpy(&p, bytes_, sizeof p);
    return p;
  }
  std::size_t length() const {
    std::uint64_t n;
    std::memcpy(&n, bytes_ + 8, sizeof n);
    return n;
  }
  void set_empty() {
    std::memset(bytes_, 0, sizeof bytes_);
    bytes_[23] = 0x80;
  }
  void set_inline(std::string_view text) {
    std::memset(bytes_, 0, sizeof bytes_);
    std::memcpy(bytes_, text.data(), text.size());
    bytes_[23] = std::uint8_t(0x80 + text.size());
  }
  void set_heap(const char* p, std::size_t n, std::uint8_t tag);
  void set_owned_copy(std::string_view text);
  void set_shared_copy(std::string_view text);
  void copy_heap(const TriStr& other);
  void adopt(std::string&& text);
  void release() {
    if (!is_inline()) release_heap();
  }
  void release_heap();

  alignas(8) unsigned char bytes_[24];
};

static_assert(sizeof(TriStr) == 24);

// Hashes like the plain text, so sets and maps can be searched with text.
struct TriStrHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  std::size_t operator()(const TriStr& s) const { return std::hash<std::string_view>{}(s.view()); }
};

template <>
struct std::hash<TriStr> {
  std::size_t operator()(const TriStr& s) const { return std::hash<std::string_view>{}(s.view()); }
};

template <>
struct fmt::formatter<TriStr> : fmt::formatter<std::string_view> {
  template <class FormatContext>
  auto format(const TriStr& s, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(s.view(), ctx);
  }
};
