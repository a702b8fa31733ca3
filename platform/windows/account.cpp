#include "platform/account.hpp"

#include <windows.h>

#include <vector>

#include <fmt/format.h>

#include "platform/system_error.hpp"
#include "platform/windows/sid.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win_error.hpp"

namespace platform {

Result<std::string> account_sid(std::string_view account_name) {
  std::wstring name = windows_impl::wide(account_name);
  DWORD sid_size = 0;
  DWORD domain_size = 0;
  SID_NAME_USE use{};
  ::LookupAccountNameW(nullptr, name.c_str(), nullptr, &sid_size, nullptr, &domain_size, &use);
  DWORD error = ::GetLastError();
  if (error != ERROR_INSUFFICIENT_BUFFER) {
    return windows_impl::win_error(error, fmt::format("failed to look up the account {}", account_name));
  }
  std::vector<std::uint8_t> sid(sid_size);
  std::vector<wchar_t> domain(domain_size);
  if (!::LookupAccountNameW(nullptr, name.c_str(), sid.data(), &sid_size, domain.data(), &domain_size, &use)) {
    return windows_impl::last_error(fmt::format("failed to look up the account {}", account_name));
  }
  return windows_impl::sid_text(sid.data());
}

}  // namespace platform
