#pragma once

#include <filesystem>
#include <string_view>

#include "error/result.hpp"
#include "platform/file.hpp"

namespace help {

// A file made by create_new: write-only, readable and writable by the user
// alone, created only when no file of that name exists. Move-only; closed on
// destruction (without reporting errors: call close() to see them). Writes
// go straight to the system, nothing is buffered here.
class NewFile {
 public:
  // Fails with the platform's file-exists code (platform::kErrorFileExists)
  // when the name is taken, so callers can retry with another name.
  static Result<NewFile> create_new(const std::filesystem::path& path);

  Status write_all(std::string_view bytes);
  // Forces the written bytes onto the storage device.
  Status sync_to_disk();
  Status close();

  const std::filesystem::path& path() const { return path_; }
  bool is_open() const { return file_.is_open(); }

 private:
  NewFile(platform::File file, std::filesystem::path path) : file_(std::move(file)), path_(std::move(path)) {}
  platform::File file_;
  std::filesystem::path path_;
};

// Forces a directory's entries (a rename into it) onto the storage device.
Status sync_directory(const std::filesystem::path& directory);

}  // namespace help
