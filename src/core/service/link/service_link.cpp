#include "core/service/link/service_link.hpp"

#include "core/runstate/run_state.hpp"
#include "core/service/fallback_notice.hpp"
#include "core/service/link/core_start.hpp"
#include "core/service/link/core_stop.hpp"
#include "core/service/link/link_timings.hpp"
#include "core/service/link/provider_sync.hpp"
#include "core/service/link/service_actions.hpp"
#include "core/service/link/service_probe.hpp"
#include "core/service/link/staging.hpp"
#include "core/service/monitor_trigger.hpp"
#include "core/service/owner_session.hpp"
#include "service-ipc/handoff.hpp"

namespace service {

runtime::Task<void> ServiceLink::refresh_health() {
  std::uint64_t generation = runstate::RunState::global().begin_probe();
  runstate::ServiceHealthKind health = co_await runstate::detect_service_health();
  runstate::RunState::global().apply_probe_result(std::move(health), generation);
}

runtime::Task<Status> ServiceLink::wait_service_ready(std::uint32_t attempts, std::uint32_t interval_ms) {
  auto waited = co_await runstate::wait_service_ready(attempts, std::chrono::milliseconds(interval_ms));
  if (!waited.ok()) co_return std::move(waited).error();
  co_return Status{};
}

runtime::Task<Status> ServiceLink::check_sidecar_handoff() {
  co_return co_await tarnwell_service_ipc::execution::check_sidecar_handoff();
}

runtime::Task<Status> ServiceLink::start_core(std::filesystem::path config_file) {
  co_return co_await start_after_readiness_refresh(std::move(config_file));
}

runtime::Task<Status> ServiceLink::stop_core() { co_return co_await stop_core_by_service(); }

std::uint64_t ServiceLink::owner_generation() const { return service::owner_generation(); }

void ServiceLink::set_fallback_notice(std::string text) { service::set_fallback_notice(std::move(text)); }

bool ServiceLink::owner_session_active() const { return service::owner_session_active(); }

runtime::Task<manager::StageAttempt> ServiceLink::stage_with_confirmation(std::filesystem::path runtime_file) {
  co_return co_await service::stage_with_confirmation(std::move(runtime_file), link_timings().stage_confirm_within);
}

void ServiceLink::schedule_recheck(std::chrono::seconds delay) { request_provider_sync(delay); }

runtime::Task<Status> ServiceLink::run_service_operation(runstate::PendingAction action) {
  co_return co_await service::run_service_operation(action);
}

}  // namespace service
