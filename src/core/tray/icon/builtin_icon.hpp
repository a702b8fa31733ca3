#pragma once

#include <string_view>

namespace tray {

// The tray's own picture: an ICO of ten PNG images, 16 to 256 pixels square.
std::string_view builtin_icon();

}  // namespace tray
