#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "error/result.hpp"

namespace help {

// A file made by create_new: write-only, created only when no file of that
// name exists. Move-only; closed on destruction (without reporting errors:
// call close() to see them).
class NewFile {
 public:
  // Fails with the platform's file-exists code (platform::kErrorFileExists)
  // when the name is taken, so callers can retry with another name.
  static Result<NewFile> create_new(const std::filesystem::path& path);

  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  Status write_all(std::string_view bytes);
  // Hands every buffered byte to the operating system, reporting a delayed
  // write error.
  Status flush();
  // Forces the written bytes onto the storage device.
  Status sync_to_disk();
  Status close();

  const std::filesystem::path& path() const { return path_; }
  bool is_open() const { return file_ != nullptr; }

 private:
  NewFile(std::FILE* file, std::filesystem::path path) : file_(file), path_(std::move(path)) {}
  std::FILE* file_ = nullptr;
  std::filesystem::path path_;
};

// Forces a directory's entries (a rename into it) onto the storage device.
Status sync_directory(const std::filesystem::path& directory);

}  // namespace help
