#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace startup {

// A name or path in double quotes with backslashes and quotes escaped, the
// way error texts of the start-up steps show them.
std::string debug_quoted(std::string_view text);

}  // namespace startup
