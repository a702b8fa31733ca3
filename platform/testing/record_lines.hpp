#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::testing {

// The file's lines once it holds at least `count` whole ones, or when
// `bound` has passed.
std::vector<std::string> record_lines(const std::filesystem::path& file, std::size_t count,
                                      std::chrono::milliseconds bound);

}  // namespace platform::testing
