#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "runtime/task.hpp"

// The runtime file: the configuration the core runs, "tarnwell.yaml" in the
// data home, a header comment, an empty line, then the YAML mapping.
namespace runtime_file {

// Written from the built-in core template by the start-up fallback.
inline constexpr std::string_view kFallbackHeader = "# Tarnwell Runtime";

Result<std::filesystem::path> path();

// The YAML text of the runtime layer's latest configuration (else its
// committed one), serialised on a blocking thread (or taken from the text
// cache).
runtime::Task<Result<std::shared_ptr<const std::string>>> generate_file_snapshot();

// Writes the text under the header of generation, atomically; returns the
// path. A file that still holds this text from the last write stays.
runtime::Task<Result<std::filesystem::path>> write_runtime_file(std::shared_ptr<const std::string> yaml_text);

}  // namespace runtime_file
