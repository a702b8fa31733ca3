#pragma once

// The builder's working tables for one build of the view. Every table is
// keyed by TriStr in byte order (or hashed where no order is read), so plain
// text finds its entry without building a TriStr.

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

// What every group view of one build reads.
struct MemberLookup {
  std::vector<TriStr> group_names;  // sorted; "GLOBAL" included
  NameMap core_record_ids;
  MemberPairs provider_candidates;
  const RecordMap* records = nullptr;
  GroupSources group_sources;
  bool providers_available = false;

  bool is_group(std::string_view name) const {
    return std::binary_search(group_names.begin(), group_names.end(), name, std::less<>{});
  }
};

}  // namespace proxy_view
