#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "error/result.hpp"
#include "platform/system_error.hpp"

namespace platform {

// How a file is opened, as CreateFileW's dispositions.
enum class Disposition { OpenExisting, CreateNew, OpenAlways };

// What others may do with a file while it is open. A held lock refuses
// deletion and moves, so nobody can take its place on Windows; Linux has
// no such refusal and ignores it.
enum class Sharing { ReadWriteDelete, ReadWrite };

// The first check of a private file's access list that failed, in the order
// they are made; on Linux a group or other bit is OtherPrincipal.
enum class PrivacyFault {
  None,
  OwnerOrDacl,       // no owner, another owner, or no DACL
  NotProtected,      // the DACL inherits from the parent
  AceUnreadable,     // an entry could not be read
  UnexpectedAce,     // not access-allowed, or less than full access
  InvalidSid,        // an entry's SID is malformed
  OtherPrincipal,    // access for someone but the user, LocalSystem, the administrators
  MissingPrincipal,  // not exactly those three entries
};

// What an open handle names.
struct FileFacts {
  bool directory = false;
  bool link = false;       // a reparse point (a symbolic link here)
  bool disk_file = false;  // an ordinary file on disk
  std::uint64_t links = 0;
  std::uint64_t size = 0;
  std::string owner_sid;
  // Whether nobody but the owner may use it (the protected three-entry DACL
  // on Windows; no group or other bits here), and else the first check failed.
  PrivacyFault privacy = PrivacyFault::OwnerOrDacl;
};

// A file handle for the per-user files of the data root. A final link is
// never followed: the handle then names the link itself, as opening a
// reparse point does. Move-only; closed on destruction.
class UserFile {
 public:
  UserFile() = default;
  UserFile(UserFile&& other) noexcept;
  UserFile& operator=(UserFile&& other) noexcept;
  UserFile(const UserFile&) = delete;
  UserFile& operator=(const UserFile&) = delete;
  ~UserFile();

  // A created file is private to the process user from the start.
  static Result<UserFile> open(const std::filesystem::path& path, Disposition disposition, bool writable,
                               Sharing sharing = Sharing::ReadWriteDelete);
  // For reading facts only (a directory, a link or a file alike).
  static Result<UserFile> inspect(const std::filesystem::path& path);

  Result<FileFacts> facts() const;
  // Leaves access to the process user alone (the private DACL).
  Status restrict_to_owner();
  // An exclusive lock of the whole file that never waits (LockFile); held
  // elsewhere it fails with ERROR_LOCK_VIOLATION (33). Released when the
  // handle is closed or the process ends.
  Status try_lock();

  Status write_all(std::span<const std::uint8_t> bytes);
  Result<std::string> read_all();
  Status sync();
  void close();

 private:
  UserFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace platform
