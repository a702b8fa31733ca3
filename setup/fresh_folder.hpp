#pragma once

#include <filesystem>
#include <string_view>

#include "error/result.hpp"

namespace setup {

// Creates a new folder only the user can enter, named `prefix` and six
// random letters or digits, in `parent`; another suffix is tried while the
// name is taken.
Result<std::filesystem::path> create_fresh_folder(const std::filesystem::path& parent, std::string_view prefix);

}  // namespace setup
