#pragma once

#include <windows.h>

#include <filesystem>
#include <string_view>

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

// scripts/windows/wine-run runs the tests on a test Wine that keeps file
// security as set and takes the proxy notifications; QUENOR_WINE=system
// picks Debian's own Wine, which does neither.
inline bool on_debians_own_wine() {
  wchar_t value[16] = {};
  DWORD length = ::GetEnvironmentVariableW(L"QUENOR_WINE", value, 16);
  return running_under_wine() && length == 6 && std::wstring_view(value, length) == L"system";
}

}  // namespace platform::testing
