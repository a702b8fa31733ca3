#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace platform {

inline constexpr std::uint32_t kErrorNoneMapped = 1332;

// The SID text of a local account name (LookupAccountNameW); an unknown name
// fails with kErrorNoneMapped.
Result<std::string> account_sid(std::string_view account_name);

}  // namespace platform
