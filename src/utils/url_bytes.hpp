#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace help {

// An absolute http or https URL with a host, in normalised form (lower-case
// scheme and host, "/" for an empty path), or none.
std::optional<std::string> parse_url_bytes(std::string_view text);

}  // namespace help
