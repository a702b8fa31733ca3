#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "error/result.hpp"

namespace platform {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, row by row
  bool operator==(const RgbaImage&) const = default;
};

// PNG, ICO (its largest picture) or BMP bytes to RGBA pixels; every other
// format is refused without being handed to a decoder.
Result<RgbaImage> decode_image(std::string_view bytes);

}  // namespace platform
