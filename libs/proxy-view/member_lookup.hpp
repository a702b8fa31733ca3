#pragma once

// The builder's working tables for one build of the view. Every table is
// keyed by TriStr in byte order (or hashed where no order is read), so plain
// text finds its entry without building a TriStr. Members, the bulk of the
// lookups, go through one hashed index of every name over those tables.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "proxy-view/input.hpp"
#include "proxy-view/record.hpp"
#include "tristr/tristr.hpp"

namespace proxy_view {

// Core-level node name to its record id, in name order. Filled in that order
// (the node pool is walked sorted), so it is a sorted list searched by halves.
class NameMap {
 public:
  struct Entry {
    TriStr name;
    TriStr record_id;
  };

  void reserve(std::size_t n) { entries_.reserve(n); }
  // `name` sorts after every name already held.
  void append(TriStr name, TriStr record_id) { entries_.push_back({std::move(name), std::move(record_id)}); }
  const TriStr* find(std::string_view name) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                               [](const Entry& e, std::string_view n) { return e.name.view() < n; });
    return it != entries_.end() && it->name == name ? &it->record_id : nullptr;
  }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

// One provider proxy of a given name.
struct MemberPair {
  TriStr provider_name;
  TriStr record_id;
};

// Proxy name to every provider proxy of that name, in the builder's order.
// Filled first, then sorted once by name (keeping that order among equal
// names), so one build keeps three lists instead of a node per name.
class MemberPairs {
 public:
  void reserve(std::size_t n) { entries_.reserve(n); }
  void add(TriStr name, MemberPair pair) { entries_.push_back({std::move(name), std::move(pair)}); }
  void seal();
  std::span<const MemberPair> find(std::string_view name) const;
  std::size_t size() const { return names_.size(); }
  // Once sealed: each name with all of its pairs, in name order.
  template <class F>
  void for_each_name(F&& f) const {
    for (std::size_t first = 0; first < names_.size();) {
      std::size_t last = first + 1;
      while (last < names_.size() && names_[last] == names_[first]) ++last;
      f(names_[first], std::span<const MemberPair>(pairs_.data() + first, last - first));
      first = last;
    }
  }

 private:
  struct Entry {
    TriStr name;
    MemberPair pair;
  };
  std::vector<Entry> entries_;  // until sealed
  std::vector<TriStr> names_;   // sorted
  std::vector<MemberPair> pairs_;
};

// The core's groups by name, taken out one by one while the view is built.
using GroupMap = std::map<TriStr, CoreProxySnapshot, std::less<>>;

// Hands out the candidates of a name several provider proxies share, one
// mention after the other.
struct MemberCursor {
  std::uint64_t next = 0;
  std::vector<const TriStr*> candidates;  // into the member pairs; read while the group is converted
};

// One group's cursors, by member name; lives while that group is converted.
using CandidateCursors = std::map<TriStr, MemberCursor, std::less<>>;

// What a name is among the group names, the core-level nodes and the
// provider proxies.
struct NameKinds {
  bool group = false;
  const TriStr* core_record_id = nullptr;
  std::span<const MemberPair> provider_pairs;
};

// Names to their kinds, open addressing in one allocation; the names are
// views into tables that outlive it. A large index is far bigger than the
// caches, so a caller walking many names hashes them once and asks for each
// slot, then for the tables that slot points into, some lookups ahead.
class NameIndex {
 public:
  static std::uint64_t hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

  void reserve(std::size_t n) {
    std::size_t size = 16;
    while (size < 2 * n) size *= 2;
    slots_.assign(size, Slot{});
  }
  // reserve() must have made room for every name added.
  NameKinds& operator[](std::string_view name) {
    const std::uint64_t h = hash(name);
    Slot& slot = slots_[slot_of(name, h)];
    slot.name = name;
    slot.hash = h;
    slot.used = true;
    return slot.kinds;
  }
  const NameKinds* find(std::string_view name) const { return find(name, hash(name)); }
  // `h` is hash(name).
  const NameKinds* find(std::string_view name, std::uint64_t h) const {
    if (slots_.empty()) return nullptr;
    const Slot& slot = slots_[slot_of(name, h)];
    return slot.used ? &slot.kinds : nullptr;
  }

  void prefetch_slot(std::uint64_t h) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[h & (slots_.size() - 1)]);
  }
  // Reads the slot prefetch_slot asked for.
  void prefetch_tables(std::uint64_t h) const {
    if (slots_.empty()) return;
    const Slot& slot = slots_[h & (slots_.size() - 1)];
    if (!slot.used) return;
    __builtin_prefetch(slot.name.data());
    if (slot.kinds.core_record_id) __builtin_prefetch(slot.kinds.core_record_id);
    if (!slot.kinds.provider_pairs.empty()) __builtin_prefetch(slot.kinds.provider_pairs.data());
  }

 private:
  // One cache line each.
  struct alignas(64) Slot {
    std::string_view name;
    std::uint64_t hash = 0;
    bool used = false;
    NameKinds kinds;
  };
  // The name's slot, or the free one where it would go.
  std::size_t slot_of(std::string_view name, std::uint64_t h) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = h & mask;
    while (slots_[i].used && (slots_[i].hash != h || slots_[i].name != name)) i = (i + 1) & mask;
    return i;
  }
  std::vector<Slot> slots_;
};

// What every group view of one build reads.
struct MemberLookup {
  std::vector<TriStr> group_names;  // "GLOBAL" included
  NameMap core_record_ids;
  MemberPairs provider_candidates;
  const RecordMap* records = nullptr;
  GroupSources group_sources;
  bool providers_available = false;

  // Indexes the three tables above once they are final; the index points
  // into them.
  void index_names() {
    names_.reserve(group_names.size() + static_cast<std::size_t>(core_record_ids.end() - core_record_ids.begin()) +
                   provider_candidates.size());
    for (const TriStr& name : group_names) names_[name.view()].group = true;
    for (const NameMap::Entry& entry : core_record_ids) names_[entry.name.view()].core_record_id = &entry.record_id;
    provider_candidates.for_each_name(
        [this](const TriStr& name, std::span<const MemberPair> pairs) { names_[name.view()].provider_pairs = pairs; });
  }
  // Nothing for a name none of the tables holds (or before index_names).
  const NameKinds* kinds_of(std::string_view name) const { return names_.find(name); }
  // The same with the name's NameIndex::hash, and the hints of NameIndex.
  const NameKinds* kinds_of(std::string_view name, std::uint64_t hash) const { return names_.find(name, hash); }
  void prefetch_slot(std::uint64_t hash) const { names_.prefetch_slot(hash); }
  void prefetch_tables(std::uint64_t hash) const { names_.prefetch_tables(hash); }

 private:
  NameIndex names_;
};

}  // namespace proxy_view
