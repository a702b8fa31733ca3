#pragma once

#include <cstdint>
#include <string>

namespace task {

// Why a scheduled run happens. A schedule may store other values with its
// periodic deadline (an attempt number, say).
enum class Trigger : std::uint32_t { Scheduled = 0, Requested = 1 };

// "Scheduled", "Requested", or the number of another value.
std::string trigger_name(Trigger trigger);

}  // namespace task
