#include "platform/process_memory.hpp"

#include <fcntl.h>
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

}  // namespace

std::uint64_t process_private_bytes() {
  // statm's sixth field counts the pages of private writable mappings (data,
  // heap, anonymous maps), whether touched yet or not: the commit charge.
  int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::array<char, 256> buffer{};
  ssize_t n = ::read(fd, buffer.data(), buffer.size() - 1);
  ::close(fd);
  if (n <= 0) return 0;
  long page = ::sysconf(_SC_PAGESIZE);
  return field(std::string_view(buffer.data(), std::size_t(n)), 5) * std::uint64_t(page > 0 ? page : 4096);
}

}  // namespace platform
