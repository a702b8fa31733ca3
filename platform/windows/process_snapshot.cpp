/*
 * Lists the processes as pairs of id and executable name. The list shows one moment: by the time a
 * caller reads it, a process may have ended and its id been reused.
 */
#include "platform/process_snapshot.hpp"

#include <windows.h>

#include <tlhelp32.h>

#include "platform/windows/handle.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win_error.hpp"

namespace platform {

Result<std::vector<ProcessEntry>> snapshot_processes() {
  windows_impl::Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return windows_impl::last_error("failed to take a snapshot of the processes");
  std::vector<ProcessEntry> entries;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is set beforehand.
  entry.dwSize = sizeof(entry);
  if (!::Process32FirstW(snapshot.get(), &entry)) {
    if (::GetLastError() == ERROR_NO_MORE_FILES) return entries;
    return windows_impl::last_error("failed to read the process snapshot");
  }
  // The first entry is already filled in, so it is stored before the next is fetched.
  do {
    entries.push_back({entry.th32ProcessID, windows_impl::narrow(entry.szExeFile)});
  } while (::Process32NextW(snapshot.get(), &entry));
  return entries;
}

}  // namespace platform
