#include "platform/move_file.hpp"

#include <windows.h>

#include <fmt/format.h>

#include "platform/windows/win_error.hpp"

namespace platform {

Status move_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!::MoveFileW(from.c_str(), to.c_str())) {
    return windows_impl::last_error(fmt::format("failed to move {} to {}", from.string(), to.string()));
  }
  return {};
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return windows_impl::last_error(fmt::format("failed to move {} to {}", from.string(), to.string()));
  }
  return {};
}

}  // namespace platform
