#include "platform/open_file.hpp"

#include <windows.h>

#include <shellapi.h>

#include <system_error>

#include <fmt/format.h>

#include "platform/windows/com.hpp"
#include "platform/windows/win_error.hpp"

namespace platform {

// The type's default verb opens a file; a folder is explored as the folder
// class does. Runtime threads have no apartment of their own, so the shell
// gets one for the call.
Status open_file(const std::filesystem::path& path) {
  windows_impl::ComScope com(windows_impl::Apartment::Shell);
  std::error_code ec;
  const bool folder = std::filesystem::is_directory(path, ec);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | (folder ? SEE_MASK_CLASSNAME : 0);
  info.lpVerb = folder ? L"explore" : nullptr;
  info.lpClass = folder ? L"folder" : nullptr;
  info.lpFile = path.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) return windows_impl::last_error(fmt::format("failed to open {}", path.string()));
  return {};
}

}  // namespace platform
