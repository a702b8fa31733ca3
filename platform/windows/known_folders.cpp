#include "platform/known_folders.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>

#include <fmt/format.h>

#include "platform/private_fs.hpp"
#include "platform/windows/known_folder.hpp"
#include "platform/windows/win_error.hpp"

namespace platform::windows_impl {

Result<std::filesystem::path> known_folder(const KNOWNFOLDERID& id, std::string_view what) {
  wchar_t* path = nullptr;
  HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  if (FAILED(result)) {
    ::CoTaskMemFree(path);
    return windows_impl::win_error(static_cast<std::uint32_t>(HRESULT_CODE(result)),
                                   fmt::format("failed to find the {} folder", what));
  }
  std::filesystem::path out(path);
  ::CoTaskMemFree(path);
  return out;
}

}  // namespace platform::windows_impl

namespace platform {
namespace fs = std::filesystem;

Result<fs::path> roaming_app_data_dir() {
  return windows_impl::known_folder(FOLDERID_RoamingAppData, "roaming application data");
}

Result<fs::path> app_data_home() {
  QN_TRY(auto roaming, roaming_app_data_dir());
  return roaming / kAppIdentifier;
}

Result<fs::path> temp_dir() {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec)
    return windows_impl::win_error(static_cast<std::uint32_t>(ec.value()), "failed to find the temporary directory");
  return dir;
}

// Pipes need no folder here; what else the user keeps private at run time
// lives in the local application data.
Result<fs::path> runtime_dir() {
  QN_TRY(auto local, windows_impl::known_folder(FOLDERID_LocalAppData, "local application data"));
  fs::path dir = local / kAppIdentifier;
  QN_CHECK(ensure_private_directory(dir).context("failed to prepare the runtime directory"));
  return dir;
}

// Only the test tree's own files live here (its certificate authority); the
// system's stores are the system's own.
Result<fs::path> platform_root() {
  const wchar_t* root = ::_wgetenv(L"QUENOR_PLATFORM_ROOT");
  if (root != nullptr && *root != L'\0' && fs::path(root).is_absolute()) return fs::path(root);
  QN_TRY(auto local, windows_impl::known_folder(FOLDERID_LocalAppData, "local application data"));
  return local / "quenor-platform";
}

Result<fs::path> current_exe_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return windows_impl::last_error("failed to locate the current executable");
    if (length < buffer.size()) {
      buffer.resize(length);
      return fs::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

Result<fs::path> current_exe_dir() {
  QN_TRY(auto exe, current_exe_path());
  return exe.parent_path();
}

}  // namespace platform
