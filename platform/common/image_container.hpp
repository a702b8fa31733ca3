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

// "png", "ico" or "bmp" by the bytes' signature; null for anything else.
const char* format_of(std::string_view bytes);

// The largest picture of an ICO: PNG data as it is, a bitmap entry as an
// ICO of that one entry, with the format of what is returned.
Result<std::pair<std::string, const char*>> largest_ico_entry(std::string_view ico);

// Pictures come from downloads too: a small file must not claim gigabytes.
inline constexpr std::uint64_t kMaxPixelBytes = 512ull * 1024 * 1024;

// The pixel count the header claims, read before a decoder allocates for
// it; 0 when the header is too short to say.
std::uint64_t claimed_pixels(std::string_view bytes, std::string_view format);

}  // namespace platform::image_container
