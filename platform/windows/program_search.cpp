/*
 * Finds a program's path by the system's own search order, trying .exe for a name without an
 * extension.
 */
#include "platform/program_search.hpp"

#include <windows.h>

#include <string>

#include <fmt/format.h>

#include "platform/windows/wide.hpp"

namespace platform {

Result<std::filesystem::path> find_program(std::string_view name) {
  const std::wstring wide_name = windows_impl::wide(name);
  std::wstring found(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::SearchPathW(nullptr, wide_name.c_str(), L".exe", static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (length == 0) return Error(fmt::format("program not found: {}", name));
    // On success the length leaves out the NUL; for a short buffer it is the size needed, NUL
    // included. An answer of 300 against 260 grows the buffer and asks again.
    if (length < found.size()) {
      found.resize(length);
      return std::filesystem::path(found);
    }
    found.resize(length);
  }
}

}  // namespace platform
