/*
 * Turns profile-list entries into shared, read-only items for a build. load_item resolves the file
 * path, stamps the file and returns the cached item if the stamp still matches; otherwise it reads
 * and decodes the payload and stores it. Disk access goes through spawn_blocking, and a mutex
 * guards the cache that the whole process shares. Failures come back as null rather than as
 * errors, and load_item_or_default puts the caller's fallback in their place.
 */
#include "enhance/items.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "brookwend/text.hpp"
#include "config/profiles/file_name.hpp"
#include "runtime/runtime_handle.hpp"
#include "utils/dirs.hpp"
#include "utils/encrypt.hpp"
#include "utils/read_file.hpp"
#include "yaml/merge.hpp"
#include "yaml/reader.hpp"

namespace enhance {

namespace {

struct FileStamp {
  std::filesystem::file_time_type written;
  std::uintmax_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

struct CacheEntry {
  SharedItem item;
  FileStamp stamp;
};

// Loaded items by absolute file path; entries are replaced, never removed.
class EnhancementItemCache {
 public:
  static EnhancementItemCache& global() {
    static EnhancementItemCache cache;
    return cache;
  }
  // Null both for an unknown path and for a stamp that differs; an outdated entry stays until
  // store() replaces it.
  SharedItem find(const std::filesystem::path& path, const FileStamp& stamp) {
    std::lock_guard guard(lock_);
    auto it = entries_.find(path);
    if (it == entries_.end() || !(it->second.stamp == stamp)) return nullptr;
    return it->second.item;
  }
  void store(const std::filesystem::path& path, SharedItem item, FileStamp stamp) {
    std::lock_guard guard(lock_);
    entries_[path] = CacheEntry{std::move(item), stamp};
  }

 private:
  std::mutex lock_;
  std::map<std::filesystem::path, CacheEntry> entries_;
};

// The error_code overloads turn a missing or unreadable file into none instead of an exception.
std::optional<FileStamp> stamp_of(const std::filesystem::path& path) {
  std::error_code error;
  FileStamp stamp;
  stamp.written = std::filesystem::last_write_time(path, error);
  if (error) return std::nullopt;
  stamp.size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  return stamp;
}

// The text must parse, pass apply_merge and have a mapping at its root; a document such as "- a"
// gives none.
std::optional<yaml::Mapping> parse_merge(const std::string& text) {
  auto value = yaml::parse(text);
  if (!value.ok() || !yaml::apply_merge(*value).ok() || !value->is_mapping()) return std::nullopt;
  return std::move(value->as_mapping());
}

// The three decoded lists are moved one by one into config_render::SeqMap, the type the payloads
// hold.
std::optional<config_render::SeqMap> parse_seq_map(const std::string& text) {
  Result<SeqMap> decoded = encrypt::with_encryption([&] { return SeqMap::deserialize_yaml(text); });
  if (!decoded.ok()) return std::nullopt;
  return config_render::SeqMap{std::move(decoded->prepend), std::move(decoded->append), std::move(decoded->delete_)};
}

// The payload of one file by item type; none when it cannot be decoded.
std::optional<ItemPayload> read_payload(std::string_view type, const std::filesystem::path& path) {
  Result<std::string> text = help::read_file(path);
  if (!text.ok() || !brookwend::is_valid_utf8(*text)) return std::nullopt;
  if (type == prf_type::kMerge) {
    auto mapping = parse_merge(*text);
    if (mapping) return ItemPayload(config_render::MergePayload{std::move(*mapping)});
    return std::nullopt;
  }
  // Script text is taken as it is: nothing here parses it, so a syntax error cannot show before
  // the script runs.
  if (type == prf_type::kScript) return ItemPayload(config_render::ScriptPayload{std::move(*text)});
  auto edit = parse_seq_map(*text);
  if (!edit) return std::nullopt;
  if (type == prf_type::kRules) return ItemPayload(config_render::RulesPayload{std::move(*edit)});
  if (type == prf_type::kProxies) return ItemPayload(config_render::ProxiesPayload{std::move(*edit)});
  // Whatever type is left ends up here, so callers must pass only types that is_item_type accepts;
  // load_item checks that before reading.
  return ItemPayload(config_render::GroupsPayload{std::move(*edit)});
}

bool is_item_type(std::string_view type) {
  return type == prf_type::kMerge || type == prf_type::kScript || type == prf_type::kRules ||
         type == prf_type::kProxies || type == prf_type::kGroups;
}

SharedItem make_item(ItemPayload payload, std::string_view uid) {
  return std::make_shared<const EnhancementItem>(EnhancementItem{std::move(payload), TriStr(uid)});
}

}  // namespace

runtime::Task<SharedItem> load_item(const PrfItem& item) {
  if (!item.itype || !item.file) co_return nullptr;
  Result<std::filesystem::path> checked = profiles::profile_file_path(item.file->view());
  if (!checked.ok()) co_return nullptr;
  std::filesystem::path path = std::move(*checked);
  // The lambda owns a copy of the path, so the blocking call does not depend on this coroutine's
  // frame.
  auto stat = [path] { return stamp_of(path); };
  auto stat_task = runtime::spawn_blocking(std::move(stat));
  std::optional<FileStamp> stamp = co_await std::move(stat_task);
  if (!stamp) co_return nullptr;
  if (SharedItem cached = EnhancementItemCache::global().find(path, *stamp)) co_return cached;
  std::string type = item.itype->str();
  if (!is_item_type(type)) co_return nullptr;
  auto read = [type, path] { return read_payload(type, path); };
  auto read_task = runtime::spawn_blocking(std::move(read));
  std::optional<ItemPayload> payload = co_await std::move(read_task);
  if (!payload) co_return nullptr;
  SharedItem loaded = make_item(std::move(*payload), item.uid ? item.uid->view() : std::string_view());
  // Stored under the stamp taken before the read: if the file changes in between, the next load
  // sees a different stamp and reads it again.
  EnhancementItemCache::global().store(path, loaded, *stamp);
  co_return loaded;
}

runtime::Task<SharedItem> load_item_or_default(const PrfItem* item, SharedItem fallback) {
  if (item == nullptr) co_return fallback;
  SharedItem loaded = co_await load_item(*item);
  co_return loaded ? loaded : fallback;
}

// The initialisers go by position: configuration, the five profile items, the two global items,
// then the name.
EnhanceInputs default_inputs() {
  auto script = [] { return config_render::ScriptPayload{std::string(DEFAULT_SCRIPT)}; };
  return EnhanceInputs{yaml::Mapping(),
                       make_item(config_render::MergePayload{}, ""),
                       make_item(script(), ""),
                       make_item(config_render::RulesPayload{}, ""),
                       make_item(config_render::ProxiesPayload{}, ""),
                       make_item(config_render::GroupsPayload{}, ""),
                       make_item(config_render::MergePayload{}, "Merge"),
                       make_item(script(), "Script"),
                       TriStr()};
}

}  // namespace enhance
