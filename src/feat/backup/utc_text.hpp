#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace feat::backup {

// "2025-03-04T05:06:07" then ".500", ".123456" or ".123456700" when the time
// is not a whole second (the shortest of 3, 6 or 9 digits), then `zone`.
std::string utc_text(std::chrono::sys_time<std::chrono::nanoseconds> at, std::string_view zone);

}  // namespace feat::backup
