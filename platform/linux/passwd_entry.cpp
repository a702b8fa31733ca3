#include "platform/linux/passwd_entry.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "platform/linux/os_error.hpp"

namespace platform::linux_impl {
namespace {

constexpr std::size_t kMaxBuffer = 1u << 20;

}  // namespace

Result<PasswdEntry> passwd_entry(uid_t uid) {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    int rc = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < kMaxBuffer) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0) return os_error(rc, fmt::format("failed to read the account of user {}", uid));
    if (found == nullptr) return Error(fmt::format("no account for user {}", uid));
    return PasswdEntry{entry.pw_name, entry.pw_dir};
  }
}

}  // namespace platform::linux_impl
