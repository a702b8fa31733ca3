/*
 * Walks a process-wide counter, begun at a random offset, over the ports from 10000 up to the
 * start of the system's ephemeral range, and returns the first one that a probe can bind on
 * loopback for both TCP and UDP.
 */
#include "asio/testing/free_port.hpp"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <fstream>
#include <random>
#include <stdexcept>

namespace asio_testing {
namespace {

constexpr unsigned kLowestPort = 10000;
constexpr unsigned kDefaultEphemeralStart = 32768;

unsigned ephemeral_start() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  unsigned first = 0;
  // A range starting at or below kLowestPort would make the unsigned span in free_port() zero or
  // wrap it, so the default is used instead.
  if (range >> first && first > kLowestPort) return first;
  return kDefaultEphemeralStart;
}

template <class Protocol>
bool bindable(Protocol protocol, std::uint16_t port) {
  boost::asio::io_context io;
  typename Protocol::socket socket(io);
  boost::system::error_code ec;
  socket.open(protocol, ec);
  if (ec) return false;
  socket.bind({boost::asio::ip::address_v4::loopback(), port}, ec);
  return !ec;
}

// Spreads the test processes that run at once over the range, so two of
// them rarely hand out the same port in the same moment.
unsigned start_offset() { return std::random_device{}(); }

}  // namespace

std::uint16_t free_port() {
  static const unsigned span = ephemeral_start() - kLowestPort;
  static std::atomic<unsigned> next{start_offset()};
  for (unsigned tried = 0; tried < span; ++tried) {
    // With the default start the span is 22768, so a counter of 22770 gives port 10002.
    const auto port = static_cast<std::uint16_t>(kLowestPort + next.fetch_add(1) % span);
    if (bindable(boost::asio::ip::tcp::v4(), port) && bindable(boost::asio::ip::udp::v4(), port)) return port;
  }
  throw std::runtime_error("no free loopback port below the ephemeral range");
}

}  // namespace asio_testing
