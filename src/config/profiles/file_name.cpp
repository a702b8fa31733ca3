/*
 * Checks a profile's file name and builds its path; profile_file_path runs the check first, so a
 * rejected name never reaches the join.
 */
#include "config/profiles/file_name.hpp"

#include <algorithm>

#include "utils/dirs.hpp"

namespace profiles {
namespace {

// Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and count as
// control characters.
bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// "C:a.yaml" has no separator, yet on Windows joining it could replace the folder.
bool has_drive_prefix(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

}  // namespace

Status validate_file_name(std::string_view name) {
  const bool plain = !name.empty() && name != "." && name != ".." &&
                     name.find_first_of("/\\") == std::string_view::npos && !has_drive_prefix(name) &&
                     std::none_of(name.begin(), name.end(), is_control);
  if (!plain) return Error("profile file must be a single filename");
  return {};
}

Result<std::filesystem::path> profile_file_path(std::string_view name) {
  QN_CHECK(validate_file_name(name));
  QN_TRY(std::filesystem::path dir, dirs::app_profiles_dir());
  return dir / std::filesystem::path(std::string(name));
}

}  // namespace profiles
