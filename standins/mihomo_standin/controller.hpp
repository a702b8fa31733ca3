#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mihomo_standin/api.hpp"
#include "mihomo_standin/faults.hpp"

namespace standin {

struct ControllerSettings {
  std::string tcp_address;                     // host:port; empty for none
  std::vector<std::filesystem::path> sockets;  // Unix sockets, served without auth
  std::vector<std::string> pipes;              // Windows named pipes, served without auth
  std::string secret;                          // TCP only
  std::vector<std::string> allow_origins;
  bool allow_private_network = true;
};

// The control API's listeners: HTTP/1.1 and WebSocket over TCP and Unix
// sockets or named pipes, with CORS, the secret on TCP and the test-support hooks.
class Controller {
 public:
  Controller(Engine& engine, Api& api, TestSupport& support);
  ~Controller();

  // Replaces every listener; a failed one is logged and the others still run.
  void start(const ControllerSettings& settings);
  void stop();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace standin
