/*
 * Walks the PATH folders in order and returns the first entry of that name that passes the execute
 * check.
 */
#include "platform/program_search.hpp"

#include <unistd.h>

#include <cstdlib>

#include <fmt/format.h>

namespace platform {

Result<std::filesystem::path> find_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    std::size_t colon = dirs.find(':');
    // Without a colon, substr(0, npos) takes all that is left, so the last folder is tried too.
    std::filesystem::path candidate = std::filesystem::path(dirs.substr(0, colon)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return Error(fmt::format("program not found: {}", name));
}

}  // namespace platform
