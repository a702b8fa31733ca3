#pragma once

#include <optional>
#include <string>
#include <string_view>

// The user's choice of application per media type, mimeapps.list: a key
// file whose group "[Default Applications]" maps a type to a list of
// desktop entry ids, the first one that is installed being the default.
namespace platform::linux_impl {

// The file's text with `desktop_id` first among the defaults of
// `mime_type`, every other line kept byte for byte; nothing when the file
// says so already.
std::optional<std::string> with_default_application(std::string_view text, std::string_view mime_type,
                                                    std::string_view desktop_id);

}  // namespace platform::linux_impl
