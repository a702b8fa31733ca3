#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "error/result.hpp"
#include "platform/file.hpp"

namespace help {

// Creates `path` whole: `fill` writes a private temporary file beside it,
// which is then linked into place and removed. The link fails when anything
// has the name, so an existing file is never replaced and nobody ever reads
// a half-written one. False when another file was there first. Failures to
// name, create or link the file carry `create_context` when one is given;
// the errors of `fill` pass as they are.
Result<bool> publish_private_file(const std::filesystem::path& path, const std::function<Status(platform::File&)>& fill,
                                  std::optional<std::string_view> create_context = std::nullopt);

}  // namespace help
