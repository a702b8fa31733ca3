#include "platform/directory_sync.hpp"

#include <windows.h>

#include <fmt/format.h>

#include "platform/windows/win_error.hpp"

namespace platform {

// FlushFileBuffers refuses a folder's handle opened without write access,
// and there is nothing in it to flush: a rename is in NTFS's journal once
// MoveFileW returns.
Status sync_directory(const std::filesystem::path& directory) {
  DWORD attributes = ::GetFileAttributesW(directory.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return windows_impl::last_error(fmt::format("failed to open {}", directory.string()));
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return windows_impl::win_error(ERROR_DIRECTORY, fmt::format("failed to open {}", directory.string()));
  }
  return {};
}

}  // namespace platform
