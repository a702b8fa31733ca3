#pragma once

#include <windows.h>

#include <shlobj.h>

#include <filesystem>
#include <string_view>

#include "error/result.hpp"

namespace platform::windows_impl {

// The folder's path (SHGetKnownFolderPath); `what` names it in errors.
Result<std::filesystem::path> known_folder(const KNOWNFOLDERID& id, std::string_view what);

}  // namespace platform::windows_impl
