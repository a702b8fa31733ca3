#pragma once

#include <filesystem>
#include <string>

#include "error/result.hpp"
#include "yaml/source_text.hpp"

namespace help {

// The whole file as bytes. A missing file fails with the platform's
// file-not-found code (platform::kErrorFileNotFound) so callers can tell it
// from other failures without a separate existence check.
Result<std::string> read_file(const std::filesystem::path& path);

// The same, read straight into a source text, for a YAML tree to point into.
Result<yaml::SourceText> read_source_file(const std::filesystem::path& path);

}  // namespace help
