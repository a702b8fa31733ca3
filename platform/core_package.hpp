#pragma once

#include <string>
#include <string_view>

#include "error/result.hpp"

// The core's release asset for this platform and the reading of its
// archive: a zip holding the program on Windows, a gzip of the program
// elsewhere.
namespace platform {

struct CoreAsset {
  std::string_view stem;       // "mihomo-linux-amd64-v2"
  std::string_view extension;  // without the dot
};
CoreAsset core_asset();

// The program held by the asset's archive: "invalid core archive", "the
// core archive is empty" or "failed to extract the core" on failure.
Result<std::string> unpack_core(std::string_view archive);

}  // namespace platform
