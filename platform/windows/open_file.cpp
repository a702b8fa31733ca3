#include "platform/open_file.hpp"

#include <windows.h>

#include <shellapi.h>

#include <fmt/format.h>

#include "platform/windows/win_error.hpp"

namespace platform {

Status open_file(const std::filesystem::path& path) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = path.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) return windows_impl::last_error(fmt::format("failed to open {}", path.string()));
  return {};
}

}  // namespace platform
