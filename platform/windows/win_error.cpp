#include "platform/windows/win_error.hpp"

#include <windows.h>

#include <fmt/format.h>

#include "platform/system_error.hpp"
#include "platform/windows/wide.hpp"

namespace platform::windows_impl {

std::string system_message(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return fmt::format("system error {}", code);
  std::wstring text(buffer, length);
  ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return narrow(text);
}

Error win_error(std::uint32_t code, std::string message) {
  return Error::from_os_text(static_cast<int>(code), system_message(code), std::move(message)).with(SystemError{code});
}

Error last_error(std::string message) { return win_error(::GetLastError(), std::move(message)); }

}  // namespace platform::windows_impl
