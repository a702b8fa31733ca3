#include "platform/process_memory.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <string_view>

namespace platform {

namespace {

// The n-th (0-based) space-separated number of the text.
std::uint64_t field(std::string_view text, int n) {
  for (int i = 0; i < n; ++i) {
    std::size_t space = text.find(' ');
    if (space == std::string_view::npos) return 0;
    text.remove_prefix(space + 1);
  }
  std::uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The n-th field of /proc/self/statm, in bytes.
std::uint64_t statm_bytes(int n) {
  int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::array<char, 256> buffer{};
  ssize_t count = ::read(fd, buffer.data(), buffer.size() - 1);
  ::close(fd);
  if (count <= 0) return 0;
  long page = ::sysconf(_SC_PAGESIZE);
  return field(std::string_view(buffer.data(), std::size_t(count)), n) * std::uint64_t(page > 0 ? page : 4096);
}

}  // namespace

// statm's sixth field counts the pages of private writable mappings (data,
// heap, anonymous maps), whether touched yet or not: the commit charge.
std::uint64_t process_private_bytes() { return statm_bytes(5); }

std::uint64_t process_resident_bytes() { return statm_bytes(1); }

// Every arena's free pages, not only those at the top of the main heap.
void release_free_heap() { ::malloc_trim(0); }

// A fixed threshold also stops the allocator from raising it to the size of
// each large block freed, after which blocks of that size would come from
// the heap and stay there.
void use_low_fragmentation_heap() { ::mallopt(M_MMAP_THRESHOLD, 128 * 1024); }

}  // namespace platform
