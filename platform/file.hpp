#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "error/result.hpp"

namespace platform {

// What others may do to a file while it is open for reading. Writers are
// always kept out. KeepReplacingOut also keeps it from being renamed or
// deleted (FILE_SHARE_DELETE withheld), so a checked program stays what was
// checked while it runs; AllowReplacing lets an atomic write replace it
// meanwhile, and the reader keeps the bytes it opened. Here a rename never
// waits for readers, so both read alike.
enum class ReadSharing { KeepReplacingOut, AllowReplacing };

// An open file handle. Move-only; closed on destruction.
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Opens an existing file for reading.
  static Result<File> open_read(const std::filesystem::path& path, ReadSharing sharing = ReadSharing::KeepReplacingOut);

  Status write_all(std::span<const std::uint8_t> bytes);
  // Reads until the buffer is full or the file ends; returns the count read.
  Result<std::size_t> read(std::span<std::uint8_t> out);
  // Flushes written data to the storage device.
  Status sync();
  // Closes the handle now, reporting what the system says; closing a closed
  // handle does nothing.
  Status close();

  // The SID of the file's owner, read from the open handle.
  Result<std::string> owner_sid() const;

  bool is_open() const { return fd_ >= 0; }
  int native_handle() const { return fd_; }

 private:
  friend Result<File> create_private_file(const std::filesystem::path& path);
  File(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace platform
