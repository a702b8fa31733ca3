#pragma once

#include <string>
#include <string_view>

namespace tarnwell_service_ipc {

// The bytes as UTF-8 text, each invalid sequence turned into U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

}  // namespace tarnwell_service_ipc
