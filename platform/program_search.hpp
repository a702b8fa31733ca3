#pragma once

#include <filesystem>
#include <string_view>

#include "error/result.hpp"

namespace platform {

// The full path of the program `name`: here the first executable file of
// that name in the folders of PATH (/usr/bin and /bin without PATH); on
// Windows SearchPathW's search (the program's folder, the current folder,
// the system folders, then PATH), ".exe" added to a name without an
// extension. Fails with "program not found: {name}".
Result<std::filesystem::path> find_program(std::string_view name);

}  // namespace platform
