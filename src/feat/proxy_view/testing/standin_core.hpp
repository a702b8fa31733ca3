#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "mihomo-control/client/mihomo.hpp"
#include "mihomo_standin/tests/core_process.hpp"

// The stand-in core as a real process on a temporary home, fed one runtime
// configuration, and the control client that talks to it over its pipe.
namespace proxy_view_testing {

class StandInCore {
 public:
  // `files` are written into the home first (provider files); `faults` is
  // the stand-in's fault list (a JSON array of routes).
  StandInCore(const std::string& config_text, const std::map<std::string, std::string>& files = {},
              const std::string& faults = "[]");
  ~StandInCore();

  std::shared_ptr<const mihomo::Mihomo> client() const { return client_; }
  // Waits until the core lists the proxy (providers load after readiness).
  bool wait_until_listed(const std::string& proxy_name, std::chrono::milliseconds limit) const;
  // Waits until the core's two proxy replies hold still: what it starts
  // with its configuration (health checks, provider loads) changes them a
  // moment after it lists the nodes.
  bool wait_until_still(std::chrono::milliseconds limit) const;
  pid_t pid() const { return process_->pid(); }
  standin_test::Endpoint endpoint() const { return process_->socket(); }

 private:
  standin_test::TempDir home_;
  std::unique_ptr<standin_test::CoreProcess> process_;
  std::shared_ptr<const mihomo::Mihomo> client_;
};

}  // namespace proxy_view_testing
