#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/updater/update_check.hpp"
#include "error/result.hpp"
#include "record/record.hpp"
#include "runtime/task.hpp"

// The update package cache in the data directory: "update_cache" with the
// package ("pending_update.bin") and the version it is for
// ("pending_update.json"). A cache that is not for the offered version or
// fails the signature check is removed.
namespace updater {

struct UpdateCacheMeta {
  std::string version;
  static const record::Table<UpdateCacheMeta>& record_table();
};

Result<std::filesystem::path> update_cache_dir();
Result<UpdateCacheMeta> read_cache_meta();
runtime::Task<Result<std::string>> read_cached_package();

// The verified cached package for the record's version, or nothing (the
// cache is then gone).
runtime::Task<std::optional<std::string>> take_cached_package(const UpdateRecord& record);

// Removes the cache directory; never fails.
runtime::Task<void> clear_update_cache();

}  // namespace updater
