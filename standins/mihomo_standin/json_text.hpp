#pragma once

#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "error/result.hpp"

namespace standin {

// A JSON reply body as the core writes it: HTML-sensitive characters escaped
// and a trailing newline.
std::string json_text(const boost::json::value& value);

// Appends a value's reply text without the trailing newline, so a large
// reply can be put together piece by piece in one buffer.
void append_json_text(std::string& out, const boost::json::value& value);
// Appends a text as a JSON string the way json_text writes it.
void append_json_string(std::string& out, std::string_view text);

// The one error body shape of the control API.
std::string message_body(std::string_view message);

Result<boost::json::value> parse_json(std::string_view text);

}  // namespace standin
