#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/runtime.hpp"
#include "service-ipc/client.hpp"
#include "service-ipc/request_bodies.hpp"

// A private platform root, data home and runtime folder per test, the
// stand-in service as a real process registered in the service table, and a
// runtime to drive the client from.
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
  pid_t service_pid = -1;
};

// Fast client settings, so that an unreachable service fails quickly.
tarnwell_service_ipc::client::IpcConfig fast_config();

// Starts tarnwell-service (its faults as QUENOR_SERVICE_FAULTS says), waits
// for its pipe and registers it as the running LocalSystem service.
pid_t start_registered_service();
// Installs the stand-in core as the service's approved kestrin-mihomo.exe.
void approve_standin_core(const fs::path& platform_root);

// Runs a program and gives its pid; it inherits the test's environment.
pid_t spawn(const std::string& program, const std::vector<std::string>& args);
void kill_and_reap(pid_t pid, int signal);

}  // namespace service_testing
