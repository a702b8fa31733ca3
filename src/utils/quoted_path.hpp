#pragma once

#include <fmt/format.h>

#include <filesystem>
#include <string>

namespace help {

// A path in its display form between double quotes, as error texts show it.
inline std::string quoted(const std::filesystem::path& path) { return fmt::format("\"{}\"", path.string()); }

}  // namespace help
