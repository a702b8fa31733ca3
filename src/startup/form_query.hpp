#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace server {

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a
// blank becomes "+", every other byte "%XX".
std::string form_encode(std::string_view text);

// The decoded value of the first pair named `key`; nothing when no pair has
// that name; an error for a bad escape.
Result<std::optional<std::string>> form_value(std::string_view query, std::string_view key);

}  // namespace server
