#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "runtime/task.hpp"
#include "utils/new_file.hpp"

namespace help {

// Replaces `target` in one step: the optional header, two line feeds and the
// bytes go into a new temporary file beside it (see temp_path_for), readable
// and writable by the user alone, which is forced to disk, made read-only
// when the target was, and renamed over the target; the directory is then forced to disk too, so a power loss
// leaves the old file or the new one, never an empty one. Every failure
// removes the temporary file and leaves the target unchanged. The file work
// runs on the runtime's blocking threads.
runtime::Task<Status> atomic_write_file(std::filesystem::path target, std::optional<std::string> header,
                                        std::string bytes);

// Writes all of `bytes`; fails with "failed to write temporary file for" and
// the quoted target.
Status write_temp_file(NewFile& file, std::string_view bytes, const std::filesystem::path& target);

// "tmp-{pid}-{21 random symbols}" in place of the target's extension.
std::filesystem::path temp_path_for(const std::filesystem::path& target);

}  // namespace help
