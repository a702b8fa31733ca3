#pragma once

#include <filesystem>
#include <string_view>

#include "error/result.hpp"
#include "utils/new_file.hpp"

namespace core_upgrade {

struct StagingFile {
  std::filesystem::path path;
  help::NewFile file;
};

// Creates ".{name}.{pid}.{counter}.tmp" in `directory`, new and open for
// writing; the caller fills it and moves it into place. A name already taken
// fails with "failed to create a unique staging file in {directory}" and no
// cause (the caller may retry: each attempt takes the next counter value);
// any other failure with "failed to create {path}" over the system error.
Result<StagingFile> create_unique_staging_file(const std::filesystem::path& directory, std::string_view file_name);

// Whether an error is the name collision above.
bool is_staging_collision(const Error& error);

}  // namespace core_upgrade
