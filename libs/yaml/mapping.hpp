#pragma once

// Included by value.hpp before YamlValue, which holds a Mapping in place;
// the entries and the accessors that need them follow YamlValue there.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace yaml {

class YamlValue;

template <class S>
concept TextKey = std::convertible_to<const S&, std::string_view> && !std::same_as<std::remove_cvref_t<S>, YamlValue>;

// An insertion-ordered mapping with unique keys. Setting an existing key
// replaces its value in place; a new key is appended. `remove` moves the last
// entry into the gap (constant time); `shift_remove` keeps the order. Large
// mappings keep a hash index so lookups stay constant time.
class Mapping {
 public:
  class Entry;

  Mapping() noexcept = default;
  Mapping(const Mapping& other);
  Mapping(Mapping&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  Mapping& operator=(const Mapping& other);
  Mapping& operator=(Mapping&& other) noexcept;
  ~Mapping();

  std::size_t size() const { return block_ == nullptr ? 0 : block_->size; }
  bool empty() const { return size() == 0; }
  void reserve(std::size_t n);
  // Removes every entry and keeps the capacity.
  void clear();
  // Moves the entries into a mapping allocated for exactly their number;
  // this one is left empty with its capacity, to be filled again. A large
  // mapping, or one with little spare capacity, moves out whole instead: a
  // copy would hold a large one twice, and large ones are few.
  Mapping take_exact();
  static constexpr std::size_t kTakenWhole = 1024;

  Entry* begin();
  Entry* end();
  const Entry* begin() const;
  const Entry* end() const;
  Entry& at(std::size_t index);
  const Entry& at(std::size_t index) const;

  std::optional<std::size_t> index_of(const YamlValue& key) const;
  YamlValue* find(const YamlValue& key);
  const YamlValue* find(const YamlValue& key) const;
  bool contains(const YamlValue& key) const { return index_of(key).has_value(); }
  // Lookups by text (string, string_view, literal, TriStr) find string keys.
  template <TextKey S>
  std::optional<std::size_t> index_of(const S& key) const {
    return index_of_text(std::string_view(key));
  }
  template <TextKey S>
  YamlValue* find(const S& key) {
    return value_at(index_of_text(std::string_view(key)));
  }
  template <TextKey S>
  const YamlValue* find(const S& key) const {
    return value_at(index_of_text(std::string_view(key)));
  }
  template <TextKey S>
  bool contains(const S& key) const {
    return index_of_text(std::string_view(key)).has_value();
  }

  // Sets key to value: in place when the key exists (the old value is
  // returned), appended otherwise.
  std::optional<YamlValue> insert(YamlValue key, YamlValue value);
  // Appends only when the key is new; otherwise returns false and leaves
  // both arguments untouched.
  bool try_insert(YamlValue&& key, YamlValue&& value);
  // The value of key, appended as null first when the key is new.
  YamlValue& get_or_insert(YamlValue key);

  // Removes key; the last entry takes its place.
  std::optional<YamlValue> remove(const YamlValue& key);
  template <TextKey S>
  std::optional<YamlValue> remove(const S& key);
  // Removes key; the entries after it move up by one.
  std::optional<YamlValue> shift_remove(const YamlValue& key);
  template <TextKey S>
  std::optional<YamlValue> shift_remove(const S& key);
  // Removes the entry at index; the last entry takes its place.
  Entry swap_remove_at(std::size_t index);
  Entry shift_remove_at(std::size_t index);

  // Equal key sets with equal values, whatever the order.
  friend bool operator==(const Mapping& a, const Mapping& b);

 private:
  class Index;
  // One allocation: this header, then the entries.
  struct Block {
    std::uint32_t size;
    std::uint32_t capacity;
    Index* index;
  };
  Entry* entries() const;
  Index* index_or_null() const { return block_ == nullptr ? nullptr : block_->index; }
  void grow_to(std::size_t capacity);
  void destroy_entries() noexcept;
  std::optional<std::size_t> index_of_text(std::string_view key) const;
  YamlValue* value_at(std::optional<std::size_t> index);
  const YamlValue* value_at(std::optional<std::size_t> index) const;
  std::optional<YamlValue> remove_at_index(std::optional<std::size_t> index, bool keep_order);
  template <class Key>
  std::optional<std::size_t> lookup(const Key& key, std::size_t hash) const;
  void append(YamlValue key, YamlValue value, std::size_t hash);
  void rebuild_index();

  Block* block_ = nullptr;
};

}  // namespace yaml

#include "yaml/value.hpp"
