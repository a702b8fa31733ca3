#pragma once

#include <optional>
#include <string>
#include <string_view>

// Turns a response body into UTF-8 text the way browsers do: the charset of
// the Content-Type (looked up by the WHATWG label table, UTF-8 when unknown),
// overridden by a byte-order mark, malformed sequences as U+FFFD.
namespace network {

std::string decode_body(std::string_view bytes, std::optional<std::string_view> content_type);

// The `charset` parameter of a valid media type, or none.
std::optional<std::string> charset_of(std::string_view content_type);

// The WHATWG encoding name of a label ("latin1" → "windows-1252"), or none.
std::optional<std::string_view> encoding_for_label(std::string_view label);

}  // namespace network
