#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/test_process.hpp"

namespace listener_testing {

// Another process holding an address and port over the given transports
// ("tcp", "udp", or "tcp-bound": bound, not listening) until this object ends. Port 0: one the system chooses.
class PortHolder {
 public:
  PortHolder(const std::string& address, std::uint16_t port, const std::vector<std::string>& transports);
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;

  // 0 when the holder could not bind.
  std::uint16_t port() const { return port_; }

 private:
  std::unique_ptr<platform::testing::TestProcess> process_;
  std::uint16_t port_ = 0;
};

}  // namespace listener_testing
