#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "platform/child_process.hpp"

namespace listener_testing {

// Another process holding an address and port over the given transports
// ("tcp", "udp", or "tcp-bound": bound, not listening) until this object ends. Port 0: one the system chooses.
class PortHolder {
 public:
  PortHolder(const std::string& address, std::uint16_t port, const std::vector<std::string>& transports);
  ~PortHolder();
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;

  // 0 when the holder could not bind.
  std::uint16_t port() const { return port_; }

 private:
  void run_until(const bool& done);

  boost::asio::io_context io_;
  std::optional<platform::ChildProcess> process_;
  std::uint16_t port_ = 0;
};

}  // namespace listener_testing
