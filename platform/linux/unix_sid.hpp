#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform::linux_impl {

// The SID that stands for a Unix user: "S-1-22-1-<uid>".
std::string unix_user_sid(uid_t uid);

// The uid of a SID of that form; nothing for any other SID.
std::optional<uid_t> uid_from_sid(std::string_view sid);

}  // namespace platform::linux_impl
