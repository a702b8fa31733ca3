#pragma once

#include <filesystem>

#include "error/result.hpp"
#include "platform/system_error.hpp"

// A file opened the way machine-wide coordination files are (CreateFileW
// with OPEN_ALWAYS and FILE_FLAG_OPEN_REPARSE_POINT): a link is opened itself,
// never followed, so the caller can refuse it. Locked with LockFileEx,
// exclusive and non-waiting, over the whole file.
namespace platform {

// The Windows directory (GetWindowsDirectoryW): a "Windows" folder under the
// platform root here, created when missing.
Result<std::filesystem::path> windows_directory();

struct EntryInfo {
  bool directory = false;
  bool name_surrogate = false;  // a symbolic link or junction
};

// The entry at the path, links not followed (a missing entry fails with
// kErrorFileNotFound).
Result<EntryInfo> entry_info(const std::filesystem::path& path);

class CoordinationFile {
 public:
  // Opens the entry for reading, creating a file (owner full access, read
  // for everyone else) when there is none. A user who may not create it
  // gets kErrorAccessDenied.
  static Result<CoordinationFile> open_always(const std::filesystem::path& path);
  CoordinationFile(CoordinationFile&&) noexcept;
  CoordinationFile& operator=(CoordinationFile&&) = delete;
  ~CoordinationFile();  // closing ends the lock

  Result<EntryInfo> info() const;
  // Fails with kErrorLockViolation while another handle holds the lock.
  Status try_lock_exclusive();

 private:
  explicit CoordinationFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace platform
