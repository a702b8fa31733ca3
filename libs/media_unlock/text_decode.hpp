#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace media_unlock {

// A body as UTF-8 text: Latin-1 bodies (by their Content-Type charset)
// widened, everything else read as UTF-8 with malformed sequences as U+FFFD.
std::string decode_text(std::string_view bytes, std::optional<std::string_view> content_type);

}  // namespace media_unlock
