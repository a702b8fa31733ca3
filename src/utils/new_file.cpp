#include "utils/new_file.hpp"

#include <cstdint>
#include <span>

#include "platform/directory_sync.hpp"
#include "platform/private_fs.hpp"

namespace help {

Result<NewFile> NewFile::create_new(const std::filesystem::path& path) {
  // Private from the first byte: a file the client writes may hold proxy
  // passwords or subscription tokens.
  QN_TRY(platform::File file, platform::create_private_file(path));
  return NewFile(std::move(file), path);
}

Status NewFile::write_all(std::string_view bytes) {
  return file_.write_all(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Status NewFile::sync_to_disk() { return file_.sync(); }

Status NewFile::close() { return file_.close(); }

Status sync_directory(const std::filesystem::path& directory) {
  return platform::sync_directory(directory.empty() ? std::filesystem::path(".") : directory);
}

}  // namespace help
