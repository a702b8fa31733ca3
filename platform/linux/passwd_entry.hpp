#pragma once

#include <sys/types.h>

#include <string>

#include "error/result.hpp"

namespace platform::linux_impl {

struct PasswdEntry {
  std::string name;
  std::string home;
};

// The account database entry of a user.
Result<PasswdEntry> passwd_entry(uid_t uid);

}  // namespace platform::linux_impl
