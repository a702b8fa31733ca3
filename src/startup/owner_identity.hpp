#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "platform/user_file.hpp"

// The data root belongs to the user the client runs as, and the per-user
// state files in it (owner token, single-instance lock and record) to that
// user alone.
namespace owner_identity {

// Creates the root when missing and makes the process user its owner: takes
// ownership, or rebuilds the root as a fresh folder when that is refused;
// then drops the state files that belong to another account.
Status repair_data_root_owner(const std::filesystem::path& root);

// Moves the root aside to "<name>.stale-<pid>", creates it afresh, moves
// every entry but the three state files back in and removes the stale
// folder. A failure while moving puts everything back.
Status rebuild_data_root(const std::filesystem::path& root, std::string_view sid);

// An existing private file of the process user, open for reading and writing.
Result<platform::UserFile> open_owned_file(const std::filesystem::path& path);
// A new private file of the process user; an existing one is an error.
Result<platform::UserFile> create_owned_file(const std::filesystem::path& path);
// The user's lock file, created when missing: an ordinary single-link file
// of the user, made private.
Result<platform::UserFile> open_user_lock(const std::filesystem::path& path);

// The names of the per-user state files, in the order they are checked.
inline constexpr std::string_view kOwnerTokenFile = ".tarnwell-service-owner-token";
inline constexpr std::string_view kInstanceRecordFile = "singleton-instance.json";
inline constexpr std::string_view kInstanceLockFile = "singleton-instance.lock";

}  // namespace owner_identity
