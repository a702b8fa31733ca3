#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/runtime.hpp"
#include "service-ipc/client.hpp"
#include "service-ipc/request_bodies.hpp"

// A private platform root, data home and runtime folder per test, the
// stand-in service as a real process registered as the running service (in
// the platform's service table here, with the Service Control Manager on
// Windows), and a runtime to drive the client from.
namespace service_testing {

namespace fs = std::filesystem;

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts tarnwell-service with these faults (QUENOR_SERVICE_FAULTS) and
  // registers it as the running LocalSystem service.
  void start_service(const std::string& faults = "");
  void stop_service();
  // The paths of the requests the service has seen, in order.
  std::vector<std::string> request_paths() const;
  std::vector<std::string> request_log() const;
  // Installs the stand-in core as the service's approved kestrin-mihomo.exe.
  void approve_standin_core();

  tarnwell_service_ipc::OwnerCredentials credentials() const;

  template <class F>
  auto run(F make_task) {
    return runtime->handle().block_on(std::move(make_task));
  }

  fs::path root;
  fs::path platform_root;
  std::optional<runtime::Runtime> runtime;
  std::uint32_t service_pid = 0;
};

// Fast client settings, so that an unreachable service fails quickly.
tarnwell_service_ipc::client::IpcConfig fast_config();

// Starts tarnwell-service as the registered service, with the test's
// QUENOR_SERVICE_FAULTS, QUENOR_SERVICE_REQUEST_LOG and QUENOR_PLATFORM_ROOT,
// and waits for its pipe. Its process id, or 0 when it did not start.
std::uint32_t start_registered_service();
// Stops it as the system would (SIGTERM here, the manager's stop control on
// Windows) and waits until its process has ended.
void stop_registered_service(std::uint32_t pid);
// Installs the stand-in core as the service's approved kestrin-mihomo.exe,
// in the program data folder of the current platform root.
void approve_standin_core();

// Runs a program and gives its id (0 when it did not start); it inherits the
// test's environment.
std::uint32_t spawn(const fs::path& program, const std::vector<std::string>& args);
// Kills the process at once and waits until it has ended.
void kill_and_reap(std::uint32_t pid);

}  // namespace service_testing
