#pragma once

#include <filesystem>
#include <string_view>

#include "error/result.hpp"

namespace profiles {

// A profile's file must be one plain name inside the profiles folder: not
// empty, no "/" or "\", not "." or "..", no drive prefix, no control
// characters. Fails with "profile file must be a single filename".
Status validate_file_name(std::string_view name);

// The profiles folder joined with a checked file name.
Result<std::filesystem::path> profile_file_path(std::string_view name);

}  // namespace profiles
