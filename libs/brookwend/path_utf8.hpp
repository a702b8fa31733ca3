#pragma once

#include <filesystem>
#include <string>

namespace brookwend {

// A path's characters as UTF-8 bytes: on Linux the name's own bytes, which
// need not be valid UTF-8 (callers check with is_valid_utf8); on Windows
// its UTF-16 characters converted.
inline std::string path_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace brookwend
