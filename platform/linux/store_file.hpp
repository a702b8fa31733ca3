#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"

// Files of the stand-in stores (registry hive, task store, service table)
// under the platform root, shared by every process of the user.
namespace platform::linux_impl {

// The store folder below the platform root, created when missing.
Result<std::filesystem::path> store_dir(std::string_view name);

// An exclusive advisory lock on <path>.lock for one read-change-write of a
// store file; released when the object goes.
class StoreLock {
 public:
  static Result<StoreLock> take(const std::filesystem::path& path);
  StoreLock(StoreLock&& other) noexcept;
  StoreLock& operator=(StoreLock&&) = delete;
  ~StoreLock();

 private:
  explicit StoreLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The file's text; nothing when it does not exist.
Result<std::optional<std::string>> read_store_file(const std::filesystem::path& path);

// Replaces the file in one step: temporary sibling, flush, rename. The new
// file has the permission bits `mode`.
Status replace_store_file(const std::filesystem::path& path, std::string_view text, mode_t mode = 0600);

}  // namespace platform::linux_impl
