#include "platform/program_module.hpp"

#include <windows.h>

#include <fmt/format.h>

#include "platform/known_folders.hpp"
#include "platform/windows/win_error.hpp"

namespace platform {

// A module linked into the program exports its entry from the program's own
// image; otherwise the file beside the program is loaded.
Result<void*> program_module_entry(std::string_view file_name, const char* entry) {
  if (FARPROC linked = ::GetProcAddress(::GetModuleHandleW(nullptr), entry)) return reinterpret_cast<void*>(linked);
  QN_TRY(auto dir, current_exe_dir());
  const std::filesystem::path path = dir / std::filesystem::path(std::string(file_name));
  HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) return windows_impl::last_error(fmt::format("failed to load {}", path.string()));
  FARPROC found = ::GetProcAddress(module, entry);
  if (found == nullptr) return Error(fmt::format("{} has no entry {}", path.string(), entry));
  return reinterpret_cast<void*>(found);
}

}  // namespace platform
