#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/manager/core_lifecycle.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "mihomo_standin/tests/core_process.hpp"
#include "runtime/task.hpp"

namespace manager_testing {

// The stand-in core run as the sidecar would run it, on the sidecar's
// controller pipe, with a restart that really stops the process and starts
// a new one on the runtime file.
class StandInLifecycle : public manager::CoreLifecycle {
 public:
  // `faults`: the first process's fault rules (a JSON array of routes).
  StandInLifecycle(std::filesystem::path runtime_file, std::string faults);
  ~StandInLifecycle() override;

  void start(const std::filesystem::path& config);
  // The client the core manager talks to the core with.
  std::shared_ptr<const mihomo::Mihomo> client() const { return client_; }

  // Every request the cores received: method, path, query, headers, body.
  std::vector<std::map<std::string, std::string>> requests() const;
  int restarts() const { return restarts_.load(); }
  // The next restart fails: before the stop, or after the new core is ready.
  void fail_next_restart(bool after_ready) { fail_restart_ = after_ready ? 2 : 1; }

  std::uint64_t readiness_generation() const override { return generation_.load(); }
  runtime::Task<Status> restart_core_locked() override;
  runtime::Task<Result<manager::ApplyWay>> apply_config_by_service(std::filesystem::path runtime_file) override;
  // The stand-in's core is never pointed at by a system proxy.
  runtime::Task<Status> apply_system_proxy(notification::FailedOperation) override { co_return Status{}; }

 private:
  void mark_ready() { generation_.store((generation_.load() | 1) + 2); }
  void mark_not_ready() {
    if (generation_.load() & 1) generation_.store((generation_.load() & ~std::uint64_t{1}) + 2);
  }

  std::filesystem::path runtime_file_;
  std::string faults_;
  standin_test::TempDir process_home_;
  std::filesystem::path request_log_;
  std::filesystem::path pipe_;
  std::unique_ptr<standin_test::CoreProcess> process_;
  std::shared_ptr<const mihomo::Mihomo> client_;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<int> restarts_{0};
  std::atomic<int> fail_restart_{0};
};

// Sets every listener port of the core template's draft to 0 and the
// external controller off, so generated configurations bind no fixed port.
// The draft is the caller's to discard.
runtime::Task<void> turn_template_listeners_off();

}  // namespace manager_testing
