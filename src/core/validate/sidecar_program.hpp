#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "error/result.hpp"

namespace validate {

// A program shipped beside the client, such as the core: the file named so
// (".exe" added on Windows) in the folder of the client's own executable.
Result<std::filesystem::path> sidecar_program_path(std::string_view name);

// Looks for shipped programs in `dir` from now on; nothing goes back to the
// executable's folder. The tests run programs from the build tree this way.
void set_sidecar_program_dir(std::optional<std::filesystem::path> dir);

}  // namespace validate
