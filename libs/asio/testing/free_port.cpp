#include "asio/testing/free_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <stdexcept>

namespace asio_testing {
namespace {

constexpr unsigned kLowestPort = 10000;
constexpr unsigned kDefaultEphemeralStart = 32768;

unsigned ephemeral_start() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  unsigned first = 0;
  if (range >> first && first > kLowestPort) return first;
  return kDefaultEphemeralStart;
}

bool bindable(int type, std::uint16_t port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// Spreads the test processes that run at once over the range, so two of
// them rarely hand out the same port in the same moment.
unsigned start_offset() {
  std::uint64_t x = static_cast<std::uint64_t>(::getpid()) + 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return static_cast<unsigned>(x ^ (x >> 31));
}

}  // namespace

std::uint16_t free_port() {
  static const unsigned span = ephemeral_start() - kLowestPort;
  static std::atomic<unsigned> next{start_offset()};
  for (unsigned tried = 0; tried < span; ++tried) {
    const auto port = static_cast<std::uint16_t>(kLowestPort + next.fetch_add(1) % span);
    if (bindable(SOCK_STREAM, port) && bindable(SOCK_DGRAM, port)) return port;
  }
  throw std::runtime_error("no free loopback port below the ephemeral range");
}

}  // namespace asio_testing
