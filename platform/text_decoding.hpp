#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Decodes bytes in the named encoding (a WHATWG encoding name such as
// "Shift_JIS" or "windows-1252") to UTF-8, putting U+FFFD for each sequence
// the decoder cannot read: iconv here, the system's code pages
// (MultiByteToWideChar) on Windows. Nullopt when the system has no decoder
// for that encoding.
std::optional<std::string> decode_to_utf8(std::string_view bytes, std::string_view encoding);

}  // namespace platform
