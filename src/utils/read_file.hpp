#pragma once

#include <filesystem>
#include <string>

#include "error/result.hpp"

namespace help {

// The whole file as bytes. A missing file fails with the platform's
// file-not-found code (platform::kErrorFileNotFound) so callers can tell it
// from other failures without a separate existence check.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace help
