/*
 * Keeps entries in insertion order in one heap block and finds keys by scanning, until an append
 * takes the mapping past 16 entries and a hash index is built. Insertions look the key up first
 * and then call append, which does not check for duplicates itself. The index knows entries only
 * by position, so code that moves entries within the block must update or rebuild it. Growing
 * moves the entries to a new block, after which pointers and references into the old one are
 * invalid.
 */
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "yaml/value.hpp"

namespace yaml {

namespace {

// Below this size a linear scan beats hashing, and most mappings of a
// profile (a proxy's settings) stay without an index of their own.
constexpr std::size_t kIndexThreshold = 16;

// For text lookups to work in an indexed mapping, this must give the same number as
// YamlValue::hash does for a string key of that text, since the index stores the latter.
std::size_t hash_key(std::string_view key) { return std::hash<std::string_view>{}(key); }
std::size_t hash_key(const YamlValue& key) { return key.hash(); }

bool key_matches(const YamlValue& stored, std::string_view key) { return stored.is_string() && stored.as_str() == key; }
bool key_matches(const YamlValue& stored, const YamlValue& key) { return stored == key; }

}  // namespace

// Open addressing over entry positions, with the key hashes kept per entry.
class Mapping::Index {
 public:
  // Capacity is a power of two, so that mask_ can wrap positions, and at least twice the entries:
  // 17 entries need 34 slots and get 64. At least half the slots thus stay empty, which ends the
  // probing in find and place.
  explicit Index(std::size_t entries) {
    std::size_t capacity = 16;
    while (capacity < entries * 2) capacity *= 2;
    slots_.assign(capacity, 0);
    mask_ = capacity - 1;
    hashes_.reserve(entries);
  }

  bool needs_growth(std::size_t entries) const { return entries * 2 > slots_.size(); }
  std::size_t hash_of(std::size_t entry) const { return hashes_[entry]; }

  template <class Pred>
  std::optional<std::size_t> find(std::size_t hash, Pred&& matches) const {
    for (std::size_t s = home(hash);; s = (s + 1) & mask_) {
      std::uint32_t slot = slots_[s];
      if (slot == 0) return std::nullopt;
      std::size_t entry = slot - 1;
      // Comparing the stored hash first spares most key comparisons; the key decides, as different
      // keys may share a hash.
      if (hashes_[entry] == hash && matches(entry)) return entry;
    }
  }

  // Must be called in entry order, since the n-th hash added is taken to belong to the n-th entry.
  void add(std::size_t hash) {
    hashes_.push_back(hash);
    place(hashes_.size() - 1);
  }

  // Forgets the entry at `entry`; when it was not the last, the last entry's
  // slot is moved to point at `entry` (the caller moved it there).
  void remove_swap(std::size_t entry) {
    std::size_t last = hashes_.size() - 1;
    // Erasing comes first because it may shift the slot of the last entry, which is therefore
    // looked up only afterwards. Both steps read hashes_, so it changes last. Removing entry 3 of
    // 20 turns the slot holding 20 into 4.
    erase_slot(slot_of(entry));
    if (entry != last) {
      slots_[slot_of(last)] = std::uint32_t(entry + 1);
      hashes_[entry] = hashes_[last];
    }
    hashes_.pop_back();
  }

 private:
  std::size_t home(std::size_t hash) const { return (hash * 0x9E3779B97F4A7C15ull) >> 7 & mask_; }

  void place(std::size_t entry) {
    std::size_t s = home(hashes_[entry]);
    while (slots_[s] != 0) s = (s + 1) & mask_;
    slots_[s] = std::uint32_t(entry + 1);
  }

  // The entry must be in the table, as the loop has no other end.
  std::size_t slot_of(std::size_t entry) const {
    std::size_t s = home(hashes_[entry]);
    while (slots_[s] != entry + 1) s = (s + 1) & mask_;
    return s;
  }

  // Backward-shift deletion keeps every probe chain unbroken.
  void erase_slot(std::size_t hole) {
    slots_[hole] = 0;
    for (std::size_t j = (hole + 1) & mask_; slots_[j] != 0; j = (j + 1) & mask_) {
      std::size_t want = home(hashes_[slots_[j] - 1]);
      // An entry may fill the hole only if its home does not lie after the hole on the way to j.
      // With the hole at 3 and j at 4, home 3 moves and home 4 stays. The second case is for a
      // wrapped range: with the hole at 15 and j at 0, home 15 moves and home 0 stays.
      bool movable = hole <= j ? (want <= hole || want > j) : (want <= hole && want > j);
      if (!movable) continue;
      slots_[hole] = slots_[j];
      slots_[j] = 0;
      hole = j;
    }
  }

  // Each slot holds an entry position plus one, so that 0 can mean empty.
  std::vector<std::uint32_t> slots_;
  std::vector<std::size_t> hashes_;
  std::size_t mask_ = 0;
};

Mapping::Mapping(const Mapping& other) {
  if (other.empty()) return;
  grow_to(other.size());
  Entry* out = entries();
  for (const Entry& entry : other) {
    new (out++) Entry(entry);
    ++block_->size;
  }
  if (other.block_->index != nullptr) rebuild_index();
}

Mapping& Mapping::operator=(const Mapping& other) {
  if (this == &other) return *this;
  // The copy is complete before anything here changes, so a throw while copying leaves this
  // mapping as it was.
  Mapping copy(other);
  return *this = std::move(copy);
}

Mapping& Mapping::operator=(Mapping&& other) noexcept {
  if (this == &other) return *this;
  // The old entries die only when this function returns, after the other block has been taken;
  // other may itself live inside one of them.
  Mapping old(std::move(*this));
  block_ = std::exchange(other.block_, nullptr);
  return *this;
}

Mapping::~Mapping() {
  if (block_ == nullptr) return;
  destroy_entries();
  ::operator delete(block_);
}

// Needs a block, and keeps it for reuse.
void Mapping::destroy_entries() noexcept {
  std::destroy_n(entries(), block_->size);
  block_->size = 0;
  delete block_->index;
  block_->index = nullptr;
}

void Mapping::grow_to(std::size_t capacity) {
  // Sizes and index slots are 32 bits wide.
  if (capacity > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("YAML mapping too large");
  auto* fresh = static_cast<Block*>(::operator new(sizeof(Block) + capacity * sizeof(Entry)));
  new (fresh) Block{0, std::uint32_t(capacity), nullptr};
  if (block_ != nullptr) {
    std::uninitialized_move_n(entries(), block_->size, reinterpret_cast<Entry*>(fresh + 1));
    fresh->size = block_->size;
    fresh->index = std::exchange(block_->index, nullptr);  // positions are the same
    std::destroy_n(entries(), block_->size);
    ::operator delete(block_);
  }
  block_ = fresh;
}

void Mapping::reserve(std::size_t n) {
  if (n > (block_ == nullptr ? 0 : block_->capacity)) grow_to(n);
}

void Mapping::clear() {
  if (block_ != nullptr) destroy_entries();
}

Mapping Mapping::take_exact() {
  std::size_t count = size();
  if (count == 0) return Mapping();
  // With 10 entries, a capacity of 12 leaves 2 spare, not more than 10 / 4 = 2, so the block
  // itself moves out; a capacity of 16 leaves 6, so the entries move to a new block.
  if (count >= kTakenWhole || block_->capacity - count <= count / 4) return std::exchange(*this, Mapping());
  Mapping out;
  out.grow_to(count);
  std::uninitialized_move_n(entries(), count, out.entries());
  out.block_->size = std::uint32_t(count);
  // Taken out before destroy_entries, which would delete it.
  out.block_->index = std::exchange(block_->index, nullptr);  // positions are the same
  destroy_entries();
  return out;
}

template <class Key>
std::optional<std::size_t> Mapping::lookup(const Key& key, std::size_t hash) const {
  const Entry* all = entries();
  if (Index* index = index_or_null()) {
    return index->find(hash, [&](std::size_t i) { return key_matches(all[i].key_, key); });
  }
  for (std::size_t i = 0, n = size(); i < n; ++i) {
    if (key_matches(all[i].key_, key)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> Mapping::index_of(const YamlValue& key) const {
  // The scan ignores the hash, so it is computed only when there is an index.
  return lookup(key, index_or_null() ? hash_key(key) : 0);
}

std::optional<std::size_t> Mapping::index_of_text(std::string_view key) const {
  return lookup(key, index_or_null() ? hash_key(key) : 0);
}

YamlValue* Mapping::value_at(std::optional<std::size_t> index) { return index ? &at(*index).value : nullptr; }

const YamlValue* Mapping::value_at(std::optional<std::size_t> index) const {
  return index ? &at(*index).value : nullptr;
}

YamlValue* Mapping::find(const YamlValue& key) { return value_at(index_of(key)); }

const YamlValue* Mapping::find(const YamlValue& key) const { return value_at(index_of(key)); }

void Mapping::append(YamlValue key, YamlValue value, std::size_t hash) {
  std::size_t count = size();
  // Capacity goes 4, 8, 16 and so on when nothing was reserved.
  if (block_ == nullptr || count == block_->capacity) grow_to(count < 4 ? 4 : count * 2);
  new (entries() + count) Entry(std::move(key), std::move(value));
  ++block_->size;
  if (Index* index = block_->index) {
    if (index->needs_growth(count + 1)) {
      // The size already includes the new entry, so the rebuild covers it and add must not follow.
      rebuild_index();
    } else {
      index->add(hash);
    }
    return;
  }
  if (count + 1 > kIndexThreshold) rebuild_index();
}

void Mapping::rebuild_index() {
  // The pointer is cleared before the allocation, so if new throws, lookups fall back to the scan
  // instead of using a deleted index.
  delete std::exchange(block_->index, nullptr);
  block_->index = new Index(size());
  for (const Entry& entry : *this) block_->index->add(entry.key_.hash());
}

std::optional<YamlValue> Mapping::insert(YamlValue key, YamlValue value) {
  std::size_t hash = index_or_null() ? hash_key(key) : 0;
  if (auto i = lookup(key, hash)) {
    // The stored key stays and the key passed in is dropped.
    return std::exchange(at(*i).value, std::move(value));
  }
  append(std::move(key), std::move(value), hash);
  return std::nullopt;
}

bool Mapping::try_insert(YamlValue&& key, YamlValue&& value) {
  std::size_t hash = index_or_null() ? hash_key(key) : 0;
  // Nothing has been moved from yet, which keeps the promise that both arguments survive a false.
  if (lookup(key, hash)) return false;
  append(std::move(key), std::move(value), hash);
  return true;
}

YamlValue& Mapping::get_or_insert(YamlValue key) {
  std::size_t hash = index_or_null() ? hash_key(key) : 0;
  if (auto i = lookup(key, hash)) return at(*i).value;
  append(std::move(key), YamlValue(), hash);
  return at(size() - 1).value;
}

// The index must be below size(). Of five entries, removing the one at 1 puts the one from 4
// there.
Mapping::Entry Mapping::swap_remove_at(std::size_t index) {
  if (Index* map_index = block_->index) map_index->remove_swap(index);
  Entry* all = entries();
  std::size_t last = size() - 1;
  Entry out = std::move(all[index]);
  if (index != last) all[index] = std::move(all[last]);
  std::destroy_at(all + last);
  --block_->size;
  return out;
}

Mapping::Entry Mapping::shift_remove_at(std::size_t index) {
  Entry* all = entries();
  std::size_t last = size() - 1;
  Entry out = std::move(all[index]);
  std::move(all + index + 1, all + last + 1, all + index);
  std::destroy_at(all + last);
  --block_->size;
  // Each entry behind the gap has a new position, so the index is rebuilt, once the size is right.
  // This makes ordered removal linear.
  if (block_->index != nullptr) rebuild_index();
  return out;
}

std::optional<YamlValue> Mapping::remove_at_index(std::optional<std::size_t> index, bool keep_order) {
  if (!index) return std::nullopt;
  return std::move((keep_order ? shift_remove_at(*index) : swap_remove_at(*index)).value);
}

std::optional<YamlValue> Mapping::remove(const YamlValue& key) { return remove_at_index(index_of(key), false); }

std::optional<YamlValue> Mapping::shift_remove(const YamlValue& key) { return remove_at_index(index_of(key), true); }

bool operator==(const Mapping& a, const Mapping& b) {
  if (a.size() != b.size()) return false;
  // One direction is enough: sizes are equal and keys unique, so if each key of a is found in b, b
  // has no others.
  for (const auto& entry : a) {
    const YamlValue* other = b.find(entry.key());
    if (other == nullptr || !(*other == entry.value)) return false;
  }
  return true;
}

}  // namespace yaml
