#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "error/result.hpp"

namespace platform {

// Starts a program that lives on by itself (CreateProcessW without a job,
// the handle closed at once): it does not end with the starter. Returns its
// process id once it runs, or why it could not be started.
Result<std::uint32_t> start_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                                    const std::filesystem::path& working_dir);

}  // namespace platform
