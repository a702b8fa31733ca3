#pragma once

#include <array>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace mihomo {

// A concurrent map split into shards, each behind its own reader-writer
// lock, which is held for one operation only and never across a wait.
template <class K, class V, class Hash>
class ShardedMap {
 public:
  // Stores the value; returns the one it replaced, so the caller drops it
  // outside the lock.
  std::optional<V> insert(const K& key, V value) {
    Shard& s = shard(key);
    std::unique_lock lock(s.mutex);
    auto [it, inserted] = s.map.try_emplace(key, std::move(value));
    if (inserted) return std::nullopt;
    std::optional<V> old(std::move(it->second));
    it->second = std::move(value);
    return old;
  }

  std::optional<V> remove(const K& key) {
    Shard& s = shard(key);
    std::unique_lock lock(s.mutex);
    auto it = s.map.find(key);
    if (it == s.map.end()) return std::nullopt;
    std::optional<V> out(std::move(it->second));
    s.map.erase(it);
    return out;
  }

  std::optional<V> get(const K& key) const {
    const Shard& s = shard(key);
    std::shared_lock lock(s.mutex);
    auto it = s.map.find(key);
    if (it == s.map.end()) return std::nullopt;
    return it->second;
  }

  bool contains(const K& key) const {
    const Shard& s = shard(key);
    std::shared_lock lock(s.mutex);
    return s.map.count(key) != 0;
  }

  std::vector<K> keys() const {
    std::vector<K> out;
    for (const Shard& s : shards_) {
      std::shared_lock lock(s.mutex);
      for (const auto& entry : s.map) out.push_back(entry.first);
    }
    return out;
  }

  // Empties the shards one after another; returns what they held.
  std::vector<V> clear() {
    std::vector<V> out;
    for (Shard& s : shards_) {
      std::unordered_map<K, V, Hash> taken;
      {
        std::unique_lock lock(s.mutex);
        taken.swap(s.map);
      }
      for (auto& entry : taken) out.push_back(std::move(entry.second));
    }
    return out;
  }

 private:
  static constexpr std::size_t kShards = 16;
  struct Shard {
    mutable std::shared_mutex mutex;
    std::unordered_map<K, V, Hash> map;
  };
  Shard& shard(const K& key) { return shards_[Hash{}(key) % kShards]; }
  const Shard& shard(const K& key) const { return shards_[Hash{}(key) % kShards]; }

  std::array<Shard, kShards> shards_;
};

}  // namespace mihomo
