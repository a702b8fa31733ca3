#include "platform/system_name.hpp"

namespace platform {

std::string_view system_name() { return "windows"; }

}  // namespace platform
