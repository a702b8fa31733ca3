#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "error/result.hpp"

// What the picture decoders of both platforms check before a decoder sees
// the bytes: the format by its signature, the largest picture of an ICO, and
// the pixel count a header claims.
namespace platform::image_container {

// What a decoder is handed, with its format ("png", "ico" or "bmp"): PNG
// and BMP bytes as they are, the largest picture of an ICO (PNG data as it
// is, a bitmap entry as an ICO of that one entry). Any other format is
// refused with "unsupported image format" before a decoder sees it.
Result<std::pair<std::string, const char*>> decodable(std::string_view bytes);

// Pictures come from downloads too: a small file must not claim gigabytes.
inline constexpr std::uint64_t kMaxPixelBytes = 512ull * 1024 * 1024;

// The pixel count the header claims, read before a decoder allocates for
// it; 0 when the header is too short to say.
std::uint64_t claimed_pixels(std::string_view bytes, std::string_view format);

}  // namespace platform::image_container
