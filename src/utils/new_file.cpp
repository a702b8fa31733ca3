#include "utils/new_file.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <utility>

#include "platform/file.hpp"
#include "platform/system_error.hpp"

namespace help {

namespace {

Error io_error(std::string message) {
  int code = errno != 0 ? errno : EIO;
  Error error = Error::from_os(code, std::move(message));
  if (code == EEXIST) error.with(platform::SystemError{platform::kErrorFileExists});
  return error;
}

}  // namespace

Result<NewFile> NewFile::create_new(const std::filesystem::path& path) {
  errno = 0;
  // "x": exclusive creation, the standard library's create-new.
  std::FILE* file = std::fopen(path.string().c_str(), "wbx");
  if (file == nullptr) return io_error(fmt::format("failed to create {}", path.string()));
  return NewFile(file, path);
}

NewFile::NewFile(NewFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), path_(std::move(other.path_)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this == &other) return *this;
  if (file_ != nullptr) std::fclose(file_);
  file_ = std::exchange(other.file_, nullptr);
  path_ = std::move(other.path_);
  return *this;
}

NewFile::~NewFile() {
  if (file_ != nullptr) std::fclose(file_);
}

Status NewFile::write_all(std::string_view bytes) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    return io_error(fmt::format("failed to write {}", path_.string()));
  }
  return {};
}

Status NewFile::flush() {
  errno = 0;
  if (std::fflush(file_) != 0) return io_error(fmt::format("failed to flush {}", path_.string()));
  return {};
}

Status NewFile::sync_to_disk() {
  QN_CHECK(flush());
  // A second handle of the same file reaches the same data.
  QN_TRY(auto handle, platform::File::open_read(path_));
  return handle.sync();
}

Status NewFile::close() {
  std::FILE* file = std::exchange(file_, nullptr);
  if (file == nullptr) return {};
  errno = 0;
  if (std::fclose(file) != 0) return io_error(fmt::format("failed to close {}", path_.string()));
  return {};
}

Status sync_directory(const std::filesystem::path& directory) {
  QN_TRY(auto handle, platform::File::open_read(directory.empty() ? std::filesystem::path(".") : directory));
  return handle.sync();
}

}  // namespace help
