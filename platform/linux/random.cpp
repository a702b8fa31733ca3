/*
 * Fills the buffer from the kernel's random source, asking again for the rest after a short read
 * or a signal; an empty buffer succeeds at once.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>

#include "platform/linux/os_error.hpp"

namespace platform {

Status fill_random(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return linux_impl::os_error(errno, "failed to read the system random source");
    }
    filled += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace platform
