#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "platform/file.hpp"

namespace platform {

// Creates a new file that only the process user can read and write (0600 here,
// a protected DACL naming the user as owner on Windows), open for writing.
// Fails with kErrorFileExists when anything already has that name.
Result<File> create_private_file(const std::filesystem::path& path);

// Makes sure the directory exists and only the process user can enter it
// (0700). Missing parents are created normally. An existing directory of the
// process user is tightened; one the built-in administrators own (what an
// elevated run of the user leaves on Windows) is taken back and tightened;
// one of another user, a link or a non-directory is refused.
Status ensure_private_directory(const std::filesystem::path& path);

// Creates a new directory that only the process user can enter (0700 here,
// a protected DACL naming the user as owner on Windows); its parent must
// exist. False when anything already has that name, so a caller picking a
// fresh name tries the next one.
Result<bool> create_private_directory(const std::filesystem::path& path);

// The SID of the owner of the path itself (links are not followed).
Result<std::string> path_owner_sid(const std::filesystem::path& path);

// Makes the user named by the SID the owner of the path (links are not
// followed). Needs the right to do so (root here).
Status set_path_owner(const std::filesystem::path& path, std::string_view sid);

// Whether the path is a regular file of the process user that nobody else can
// read or write.
Result<bool> is_private_file(const std::filesystem::path& path);

}  // namespace platform
