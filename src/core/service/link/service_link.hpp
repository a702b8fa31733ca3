#pragma once

#include "core/manager/lifecycle/lifecycle_links.hpp"

namespace service {

// The core lifecycle's way to the Windows service: the probe, the start and
// stop of the core under the service, the staging of runtimes, the hand-off
// checks before a sidecar, the fallback notice and the re-check request.
class ServiceLink final : public manager::ServiceCoreLink {
 public:
  runtime::Task<void> refresh_health() override;
  runtime::Task<Status> wait_service_ready(std::uint32_t attempts, std::uint32_t interval_ms) override;
  runtime::Task<Status> check_sidecar_handoff() override;
  runtime::Task<Status> start_core(std::filesystem::path config_file) override;
  runtime::Task<Status> stop_core() override;
  std::uint64_t owner_generation() const override;
  void set_fallback_notice(std::string text) override;
  bool owner_session_active() const override;
  runtime::Task<manager::StageAttempt> stage_with_confirmation(std::filesystem::path runtime_file) override;
  void schedule_recheck(std::chrono::seconds delay) override;
  runtime::Task<Status> run_service_operation(runstate::PendingAction action) override;
};

}  // namespace service
