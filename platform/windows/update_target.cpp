#include "platform/update_target.hpp"

namespace platform {

std::string_view update_target() { return "windows"; }

}  // namespace platform
