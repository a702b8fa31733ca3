#pragma once

#include <windows.h>

#include <filesystem>

#include "platform/known_folders.hpp"

namespace platform::testing {

// The helper program, built beside the test program (its path as the build
// names it is a path of the build machine, not of the system under test).
inline std::filesystem::path win_helper() { return current_exe_dir().value() / "platform_win_helper.exe"; }

// Wine names itself through an export of ntdll; Windows has none.
inline bool running_under_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace platform::testing
