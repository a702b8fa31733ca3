#include "platform/process_memory.hpp"

#include <windows.h>

#include <malloc.h>
#include <psapi.h>

#include <vector>

namespace platform {

// The commit charge: the private memory committed to the process (the
// counters' PrivateUsage is the same figure).
std::uint64_t process_private_bytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters))) return 0;
  return counters.PagefileUsage;
}

std::uint64_t process_resident_bytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters))) return 0;
  return counters.WorkingSetSize;
}

// The C runtime's own free blocks first, then every heap's free pages.
void release_free_heap() {
  ::_heapmin();
  DWORD count = ::GetProcessHeaps(0, nullptr);
  std::vector<HANDLE> heaps(count);
  count = ::GetProcessHeaps(count, heaps.data());
  for (DWORD i = 0; i < count && i < heaps.size(); ++i) ::HeapCompact(heaps[i], 0);
}

void trim_working_set() {
  ::SetProcessWorkingSetSize(::GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
}

void use_low_fragmentation_heap() {
  ULONG mode = 2;  // the low-fragmentation heap
  ::HeapSetInformation(::GetProcessHeap(), HeapCompatibilityInformation, &mode, sizeof(mode));
}

}  // namespace platform
