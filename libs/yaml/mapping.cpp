#include <functional>

#include "yaml/value.hpp"

namespace yaml {

namespace {

// Below this size a linear scan beats hashing.
constexpr std::size_t kIndexThreshold = 8;

std::size_t hash_key(std::string_view key) { return std::hash<std::string_view>{}(key); }
std::size_t hash_key(const YamlValue& key) { return key.hash(); }

bool key_matches(const YamlValue& stored, std::string_view key) { return stored.is_string() && stored.as_str() == key; }
bool key_matches(const YamlValue& stored, const YamlValue& key) { return stored == key; }

}  // namespace

// Open addressing over entry positions, with the key hashes kept per entry.
class Mapping::Index {
 public:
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
      if (hashes_[entry] == hash && matches(entry)) return entry;
    }
  }

  void add(std::size_t hash) {
    hashes_.push_back(hash);
    place(hashes_.size() - 1);
  }

  // Forgets the entry at `entry`; when it was not the last, the last entry's
  // slot is moved to point at `entry` (the caller moved it there).
  void remove_swap(std::size_t entry) {
    std::size_t last = hashes_.size() - 1;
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
      bool movable = hole <= j ? (want <= hole || want > j) : (want <= hole && want > j);
      if (!movable) continue;
      slots_[hole] = slots_[j];
      slots_[j] = 0;
      hole = j;
    }
  }

  std::vector<std::uint32_t> slots_;
  std::vector<std::size_t> hashes_;
  std::size_t mask_ = 0;
};

Mapping::Entry::Entry(YamlValue key, YamlValue value) : value(std::move(value)), key_(std::move(key)) {}

Mapping::Mapping(const Mapping& other) : entries_(other.entries_) {
  if (other.index_) rebuild_index();
}

Mapping& Mapping::operator=(const Mapping& other) {
  if (this == &other) return *this;
  Mapping copy(other);
  return *this = std::move(copy);
}

Mapping::Mapping() noexcept = default;
Mapping::Mapping(Mapping&& other) noexcept = default;
Mapping& Mapping::operator=(Mapping&& other) noexcept = default;
Mapping::~Mapping() = default;

void Mapping::clear() {
  entries_.clear();
  index_.reset();
}

Mapping Mapping::take_exact() {
  std::size_t size = entries_.size();
  if (size >= kTakenWhole || entries_.capacity() - size <= size / 4) return std::exchange(*this, Mapping());
  Mapping out;
  out.entries_.reserve(entries_.size());
  for (Entry& entry : entries_) out.entries_.push_back(std::move(entry));
  out.index_ = std::move(index_);  // positions are the same
  entries_.clear();
  return out;
}

template <class Key>
std::optional<std::size_t> Mapping::lookup(const Key& key, std::size_t hash) const {
  if (index_) {
    return index_->find(hash, [&](std::size_t i) { return key_matches(entries_[i].key_, key); });
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (key_matches(entries_[i].key_, key)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> Mapping::index_of(const YamlValue& key) const {
  return lookup(key, index_ ? hash_key(key) : 0);
}

std::optional<std::size_t> Mapping::index_of_text(std::string_view key) const {
  return lookup(key, index_ ? hash_key(key) : 0);
}

YamlValue* Mapping::value_at(std::optional<std::size_t> index) { return index ? &entries_[*index].value : nullptr; }

const YamlValue* Mapping::value_at(std::optional<std::size_t> index) const {
  return index ? &entries_[*index].value : nullptr;
}

YamlValue* Mapping::find(const YamlValue& key) { return value_at(index_of(key)); }

const YamlValue* Mapping::find(const YamlValue& key) const { return value_at(index_of(key)); }

void Mapping::append(YamlValue key, YamlValue value, std::size_t hash) {
  entries_.emplace_back(std::move(key), std::move(value));
  if (index_) {
    if (index_->needs_growth(entries_.size())) {
      rebuild_index();
    } else {
      index_->add(hash);
    }
    return;
  }
  if (entries_.size() > kIndexThreshold) rebuild_index();
}

void Mapping::rebuild_index() {
  index_ = std::make_unique<Index>(entries_.size());
  for (const auto& entry : entries_) index_->add(entry.key_.hash());
}

std::optional<YamlValue> Mapping::insert(YamlValue key, YamlValue value) {
  std::size_t hash = index_ ? hash_key(key) : 0;
  if (auto i = lookup(key, hash)) {
    return std::exchange(entries_[*i].value, std::move(value));
  }
  append(std::move(key), std::move(value), hash);
  return std::nullopt;
}

bool Mapping::try_insert(YamlValue&& key, YamlValue&& value) {
  std::size_t hash = index_ ? hash_key(key) : 0;
  if (lookup(key, hash)) return false;
  append(std::move(key), std::move(value), hash);
  return true;
}

YamlValue& Mapping::get_or_insert(YamlValue key) {
  std::size_t hash = index_ ? hash_key(key) : 0;
  if (auto i = lookup(key, hash)) return entries_[*i].value;
  append(std::move(key), YamlValue(), hash);
  return entries_.back().value;
}

Mapping::Entry Mapping::swap_remove_at(std::size_t index) {
  if (index_) index_->remove_swap(index);
  Entry out = std::move(entries_[index]);
  if (index + 1 != entries_.size()) entries_[index] = std::move(entries_.back());
  entries_.pop_back();
  return out;
}

Mapping::Entry Mapping::shift_remove_at(std::size_t index) {
  Entry out = std::move(entries_[index]);
  entries_.erase(entries_.begin() + std::ptrdiff_t(index));
  if (index_) rebuild_index();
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
  for (const auto& entry : a) {
    const YamlValue* other = b.find(entry.key());
    if (other == nullptr || !(*other == entry.value)) return false;
  }
  return true;
}

}  // namespace yaml
