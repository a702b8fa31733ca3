/*
 * Turns running byte totals into per-tick rates and asks the operating system for the process's
 * resident memory.
 */
#include "mihomo_standin/statistics.hpp"

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <unistd.h>

#include <fstream>
#endif

namespace standin {

void Statistics::tick() {
  // With a mark of 1000 and a total of 1500 the rate is 500; the marks may move only after that.
  upload_rate_ = upload_total_ - upload_mark_;
  download_rate_ = download_total_ - download_mark_;
  upload_mark_ = upload_total_;
  download_mark_ = download_total_;
}

std::uint64_t Statistics::resident_memory() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters))) return 0;
  return counters.WorkingSetSize;
#else
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  if (!(statm >> size >> resident)) return 0;
  // statm counts pages, not bytes.
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
#endif
}

}  // namespace standin
