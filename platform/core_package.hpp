#pragma once

#include <string_view>

// The core's release asset for this platform: a zip archive whose first
// entry is the program.
namespace platform {

struct CoreAsset {
  std::string_view stem;       // "mihomo-linux-amd64-v2"
  std::string_view extension;  // without the dot
};
CoreAsset core_asset();

}  // namespace platform
