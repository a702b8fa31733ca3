#pragma once

#include <filesystem>
#include <string_view>

#include "error/result.hpp"

namespace platform {

// Local endpoints are named like Windows named pipes: "\\.\pipe\" and a name.
inline constexpr std::string_view kPipePrefix = "\\\\.\\pipe\\";

// The local stream endpoint that stands for the named pipe: a Unix domain
// socket in runtime_dir(). Clients and servers that pass the same name meet at
// the same path. Names compare case-insensitively as on Windows; the name
// after the prefix may hold letters, digits, '.', '_' and '-' only (no
// separators, no leading dot), so it never leaves the runtime folder. Long
// names are shortened to a stable hashed form so that the socket path fits.
// Fails with kErrorInvalidName for a name that is not of this form.
Result<std::filesystem::path> pipe_path(std::string_view pipe_name);

}  // namespace platform
