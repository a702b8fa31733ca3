#include "platform/stream_wait.hpp"

#include <poll.h>

namespace platform {

void use_binary_mode(int) {}

bool wait_readable(int fd, std::chrono::milliseconds bound) {
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, static_cast<int>(bound.count())) > 0;
}

}  // namespace platform
