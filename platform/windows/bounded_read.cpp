#include "platform/bounded_read.hpp"

#include <windows.h>

#include <fmt/format.h>

#include "platform/common/bounded_read_steps.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/win_error.hpp"

namespace platform {
namespace {

using common::entry;

EntryKind kind_of(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::Link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::Folder;
  return EntryKind::File;
}

}  // namespace

Result<BoundedRead> read_bounded(const std::filesystem::path& path, std::uint64_t limit) {
  // The reparse point is opened itself rather than followed, and backup
  // semantics let a folder open so that it can be told apart.
  windows_impl::Handle handle(
      ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) return windows_impl::last_error(fmt::format("failed to open {}", path.string()));
  // A pipe or a device has no file information to ask for.
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK) return entry(EntryKind::Other);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle.get(), &info)) {
    return windows_impl::last_error(fmt::format("failed to inspect {}", path.string()));
  }
  const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  BoundedRead out = entry(kind_of(info.dwFileAttributes), size);
  if (out.kind != EntryKind::File) return out;
  if (out.size > limit) {
    out.over_limit = true;
    return out;
  }
  QN_CHECK(common::read_up_to(limit, out, [&](char* buffer, std::size_t room) -> Result<std::size_t> {
    DWORD got = 0;
    if (!::ReadFile(handle.get(), buffer, static_cast<DWORD>(room), &got, nullptr)) {
      return windows_impl::last_error(fmt::format("failed to read {}", path.string()));
    }
    return static_cast<std::size_t>(got);
  }));
  return out;
}

}  // namespace platform
