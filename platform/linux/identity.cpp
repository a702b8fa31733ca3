#include "platform/identity.hpp"

#include <unistd.h>

#include "platform/linux/passwd_entry.hpp"
#include "platform/linux/unix_sid.hpp"

namespace platform {

Result<std::string> process_user_sid() { return linux_impl::unix_user_sid(geteuid()); }

Result<std::string> process_user_name() {
  QN_TRY(auto entry, linux_impl::passwd_entry(geteuid()));
  return std::move(entry.name);
}

Result<bool> process_is_elevated() { return geteuid() == 0; }

bool is_system_sid(std::string_view sid) { return linux_impl::uid_from_sid(sid) == uid_t{0}; }

}  // namespace platform
