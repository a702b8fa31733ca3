#pragma once

#include <string>
#include <string_view>

namespace help {

// A new identifier: the prefix and 11 characters drawn uniformly from the
// ASCII digits and letters by the operating system's random source.
std::string get_uid(std::string_view prefix);

}  // namespace help
