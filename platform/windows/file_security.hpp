#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

#include "error/result.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/sid.hpp"

namespace platform::windows_impl {

// Owner the process user; a protected DACL granting full access to that
// user, LocalSystem and the administrators, nobody else.
Result<LocalDescriptor> private_file_descriptor();

// Opens the entry itself (a link is not followed, a folder may be opened)
// with these rights, for reading its facts or its security.
Result<Handle> open_entry(const std::filesystem::path& path, DWORD access);

// The owner SID text of a file or folder, through its handle.
Result<std::string> file_owner_sid(HANDLE handle);

// Replaces the DACL with the private one, no longer inheriting the parent's.
Status make_private(HANDLE handle, const std::filesystem::path& path);

// Whether the process user owns the entry and only the private DACL's
// principals (the user, LocalSystem, the administrators) have any entry in a
// DACL that inherits nothing.
Result<bool> is_private(HANDLE handle);

}  // namespace platform::windows_impl
