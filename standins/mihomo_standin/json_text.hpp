#pragma once

#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "error/result.hpp"

namespace standin {

// A JSON reply body as the core writes it: HTML-sensitive characters escaped
// and a trailing newline.
std::string json_text(const boost::json::value& value);

// The one error body shape of the control API.
std::string message_body(std::string_view message);

Result<boost::json::value> parse_json(std::string_view text);

// Percent-decodes a path segment or query value once; '+' stays as it is
// unless `plus_is_space` (query strings).
std::string percent_decode(std::string_view text, bool plus_is_space);

}  // namespace standin
