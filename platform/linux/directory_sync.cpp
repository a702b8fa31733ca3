/*
 * Opens the directory read-only as a File and syncs that descriptor.
 */
#include "platform/directory_sync.hpp"

#include "platform/file.hpp"

namespace platform {

Status sync_directory(const std::filesystem::path& directory) {
  QN_TRY(auto handle, File::open_read(directory));
  return handle.sync();
}

}  // namespace platform
