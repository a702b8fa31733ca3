/*
 * Creates files and folders under a private security descriptor, tightens folders that already
 * exist, and reads or changes who owns an entry. An existing entry is inspected through an open
 * handle rather than by its path, so the answers concern the entry that was opened.
 * ensure_private_directory ties the helpers together in a fixed order: parents, creation, kind of
 * entry, owner, and the tightening last.
 */
#include "platform/private_fs.hpp"

#include <windows.h>

#include <aclapi.h>

#include <fmt/format.h>

#include "platform/identity.hpp"
#include "platform/system_error.hpp"
#include "platform/windows/file_security.hpp"
#include "platform/windows/win_error.hpp"

namespace platform {
namespace fs = std::filesystem;
namespace {

// Attaches the system's access-denied code to a refusal decided here, so callers can test for it
// by code as they would for one from the system.
Error access_denied(std::string message) { return Error(std::move(message)).with(SystemError{kErrorAccessDenied}); }

Status create_parents(const fs::path& path) {
  fs::path parent = path.parent_path();
  // A bare name such as "data" has no parent, so there is nothing to create.
  if (parent.empty()) return {};
  std::error_code ec;
  // Parents that exist are no error. Missing ones get default security, not the private
  // descriptor, which is used for the last folder alone.
  fs::create_directories(parent, ec);
  if (ec) {
    return windows_impl::win_error(static_cast<std::uint32_t>(ec.value()),
                                   fmt::format("failed to create {}", parent.string()));
  }
  return {};
}

bool is_reparse_point(const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

Result<BY_HANDLE_FILE_INFORMATION> entry_information(HANDLE handle, const fs::path& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) {
    return windows_impl::last_error(fmt::format("failed to inspect {}", path.string()));
  }
  return info;
}

Result<windows_impl::EntryOwner> owner_of(HANDLE handle, const fs::path& path, std::string_view user) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD code = ::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                                 &descriptor);
  if (code != ERROR_SUCCESS)
    return windows_impl::win_error(code, fmt::format("failed to read the owner of {}", path.string()));
  // Holds the descriptor the system allocated until entry_owner has looked at it.
  windows_impl::LocalDescriptor kept(descriptor);
  return windows_impl::entry_owner(descriptor, user);
}

// The volume's serial number and the file index, given in two halves, tell whether two handles
// refer to the same entry; comparing paths would not notice a swap. An index can be reused after a
// deletion, so the first handle should stay open meanwhile, as it does in
// ensure_private_directory.
bool same_entry(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Takes the folder back from the administrators, as the data root's repair
// does, through a second handle of the same folder (a name swapped for
// another entry in between is refused).
Status take_back(const fs::path& path, const BY_HANDLE_FILE_INFORMATION& folder, std::string_view user) {
  // WRITE_OWNER is asked for on this second handle so that the first open does not fail for a user
  // who lacks that right and does not need it.
  QN_TRY(auto handle, windows_impl::open_entry(path, WRITE_OWNER | FILE_READ_ATTRIBUTES));
  QN_TRY(auto info, entry_information(handle.get(), path));
  if (!same_entry(info, folder))
    return access_denied(fmt::format("{} changed while it was made private", path.string()));
  QN_TRY(auto owner, windows_impl::sid_from_text(user));
  DWORD code = ::SetSecurityInfo(handle.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner.get(), nullptr,
                                 nullptr, nullptr);
  if (code != ERROR_SUCCESS) {
    return windows_impl::win_error(code, fmt::format("failed to take {} back from the administrators", path.string()));
  }
  return {};
}

}  // namespace

Result<File> create_private_file(const fs::path& path) {
  QN_TRY(auto descriptor, windows_impl::private_file_descriptor());
  // The descriptor applies from the moment of creation, so the file never exists with looser
  // access. FALSE keeps child processes from inheriting the handle.
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
  // CREATE_NEW fails when the name is taken, so an existing file is not opened or overwritten. The
  // share mode of 0 refuses other opens for reading or writing until this handle is closed.
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return windows_impl::last_error(fmt::format("failed to create {}", path.string()));
  }
  return File(windows_impl::handle_int(handle), path);
}

// True when this call made the folder, false when the name was already taken. In the second case
// nothing is checked: the entry may be a file, or a folder with other access rights.
Result<bool> create_private_directory(const fs::path& path) {
  QN_TRY(auto descriptor, windows_impl::private_file_descriptor());
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
  if (::CreateDirectoryW(path.c_str(), &attributes)) return true;
  if (::GetLastError() == ERROR_ALREADY_EXISTS) return false;
  return windows_impl::last_error(fmt::format("failed to create {}", path.string()));
}

// Checks and tightens the folder through a handle of the folder itself, so a
// name swapped for a link between the checks cannot redirect the change. A
// folder an elevated run left to the administrators is the user's again.
Status ensure_private_directory(const fs::path& path) {
  QN_CHECK(create_parents(path));
  QN_TRY(auto descriptor, windows_impl::private_file_descriptor());
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
  // An existing entry is accepted here and judged below, since the descriptor has no effect on a
  // folder that was already there.
  if (!::CreateDirectoryW(path.c_str(), &attributes) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return windows_impl::last_error(fmt::format("failed to create {}", path.string()));
  }
  QN_TRY(auto handle, windows_impl::open_entry(path, READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES));
  QN_TRY(auto info, entry_information(handle.get(), path));
  // A junction carries both the directory and the reparse attribute, so testing for a directory
  // alone would let it through.
  if (is_reparse_point(info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return access_denied(fmt::format("{} is not a plain directory", path.string()));
  }
  QN_TRY(std::string user, process_user_sid());
  QN_TRY(windows_impl::EntryOwner owner, owner_of(handle.get(), path, user));
  if (owner == windows_impl::EntryOwner::Other) {
    QN_TRY(std::string other, windows_impl::file_owner_sid(handle.get()));
    return access_denied(fmt::format("{} belongs to another user ({})", path.string(), other));
  }
  // The owner is put right before access is tightened. make_private still uses the first handle,
  // which take_back has matched to the folder it changed.
  if (owner == windows_impl::EntryOwner::Administrators) QN_CHECK(take_back(path, info, user));
  return windows_impl::make_private(handle.get(), path);
}

Result<std::string> path_owner_sid(const fs::path& path) {
  QN_TRY(auto handle, windows_impl::open_entry(path, READ_CONTROL));
  return windows_impl::file_owner_sid(handle.get())
      .context(fmt::format("failed to read the owner of {}", path.string()));
}

Status set_path_owner(const fs::path& path, std::string_view sid) {
  // Parsed before the entry is opened, so a bad SID is reported with its own code whatever the
  // state of the path.
  auto owner = windows_impl::sid_from_text(sid);
  if (!owner.ok()) return Error(fmt::format("{} names no account", sid)).with(SystemError{kErrorInvalidSid});
  QN_TRY(auto handle, windows_impl::open_entry(path, WRITE_OWNER));
  DWORD code = ::SetSecurityInfo(handle.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner->get(), nullptr,
                                 nullptr, nullptr);
  if (code != ERROR_SUCCESS) {
    return windows_impl::win_error(code, fmt::format("failed to change the owner of {}", path.string()));
  }
  return {};
}

Result<bool> is_private_file(const fs::path& path) {
  QN_TRY(auto handle, windows_impl::open_entry(path, READ_CONTROL | FILE_READ_ATTRIBUTES));
  QN_TRY(auto info, entry_information(handle.get(), path));
  // A link or a folder is answered with false; failing to open or inspect the entry is an error
  // instead.
  if (is_reparse_point(info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  return windows_impl::is_private(handle.get());
}

}  // namespace platform
