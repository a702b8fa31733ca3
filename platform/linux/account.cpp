#include "platform/account.hpp"

#include <pwd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "platform/linux/os_error.hpp"
#include "platform/linux/unix_sid.hpp"
#include "platform/system_error.hpp"

namespace platform {

Result<std::string> account_sid(std::string_view account_name) {
  std::string name(account_name);
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  int code = ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (code != 0) return linux_impl::os_error(code, fmt::format("failed to look up the account {}", name));
  if (found == nullptr) {
    return Error(fmt::format("no account is named {}", name)).with(SystemError{kErrorNoneMapped});
  }
  return linux_impl::unix_user_sid(found->pw_uid);
}

}  // namespace platform
