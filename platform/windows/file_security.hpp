#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "platform/user_file.hpp"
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

// Whose an existing entry is for the process user: the user's own, one the
// built-in administrators own (what an elevated run of the user leaves:
// its token makes them the owner of what it creates without an owner of
// its own), or another account's.
// A descriptor without an owner is no one's: Other.
enum class EntryOwner { User, Administrators, Other };
Result<EntryOwner> entry_owner(PSECURITY_DESCRIPTOR descriptor, std::string_view user);

// Replaces the DACL with the private one, no longer inheriting the parent's.
Status make_private(HANDLE handle, const std::filesystem::path& path);

// Whether the user owns the descriptor and its protected DACL holds exactly
// one full-access entry each for the user, LocalSystem and the
// administrators; else the first check that failed.
Result<PrivacyFault> privacy_fault(PSECURITY_DESCRIPTOR descriptor, std::string_view user);

// The same of an entry for the process user, through its handle.
Result<PrivacyFault> file_privacy(HANDLE handle);
Result<bool> is_private(HANDLE handle);

}  // namespace platform::windows_impl
