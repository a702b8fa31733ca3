#include "core/service/link/service_probe.hpp"

#include <fmt/format.h>

#include "brookwend/span.hpp"
#include "config/config.hpp"
#include "core/service/link/link_timings.hpp"
#include "logging/log.hpp"
#include "platform/service_manager.hpp"
#include "platform/system_error.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/time.hpp"
#include "service-ipc/client.hpp"
#include "service-ipc/pipe_server_check.hpp"

namespace runstate::env {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::service";
using tarnwell_service_ipc::CoreRequirement;

runtime::Task<std::string> configured_core_entry() {
  Draft<IKestrin> settings = co_await Config::kestrin();
  co_return std::string(IKestrin::clash_core_or_default(*settings.latest())) + ".exe";
}

}  // namespace

runtime::Task<Result<service::ServiceProbe>> probe_service_status() {
  auto problem = co_await runtime::spawn_blocking(&service::stopped_service_reason);
  if (!problem.ok()) co_return std::move(problem).error();
  if (*problem) co_return Error(**problem);

  QN_CO_TRY(auto version, co_await tarnwell_service_ipc::client::get_version());
  service::ServiceProbe probe{version.message, version.data, std::nullopt, version.code};
  if (version.code != 0 || !version.data || !version.data->fits_client_protocol()) co_return probe;

  std::string entry = co_await configured_core_entry();
  std::vector<CoreRequirement> wanted{CoreRequirement{entry, std::nullopt}};
  QN_CO_TRY(auto status, co_await tarnwell_service_ipc::client::installation_status(std::move(wanted), false));
  for (const auto& core : status.cores) {
    if (core.name == entry) {
      probe.selected_core = core.availability;
      break;
    }
  }
  co_return probe;
}

}  // namespace runstate::env

namespace runstate {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::service";

Error unanswered(Error error) { return std::move(error).with(RefreshRejected{false}); }

// The verdict into the run state: Ready gives the view, anything else its
// text as a rejection.
Result<RunStateView> record_service_check(const service::ServiceProbe& probe) {
  service::Verdict verdict = service::version_mismatch_reason(probe);
  RunState::global().set_service_health(service::health_of(verdict));
  if (verdict.kind == service::Verdict::Kind::Compatible) return RunState::global().view();
  return Error(verdict.text).with(RefreshRejected{true});
}

// Registered, not registered (1060), or the inspection's error.
Result<bool> query_service_registration() {
  auto info = platform::service_manager::query_service(tarnwell_service_ipc::execution::kServiceName);
  if (info.ok()) return true;
  if (platform::system_error_code(info.error()) == platform::service_manager::kErrorServiceDoesNotExist) return false;
  return std::move(info).error().context("failed to inspect Windows service registration");
}

}  // namespace

bool refresh_rejected(const Error& error) {
  const auto* flag = error.find<RefreshRejected>();
  return flag && flag->rejected;
}

runtime::Task<Result<RunStateView>> refresh_service_health() {
  auto probe = co_await env::probe_service_status();
  if (!probe.ok()) co_return unanswered(std::move(probe).error());
  co_return record_service_check(*probe);
}

runtime::Task<Result<RunStateView>> wait_service_ready(std::uint32_t attempts, std::chrono::milliseconds interval) {
  if (attempts == 0) co_return Error("service readiness wait was configured with no attempts");
  Result<RunStateView> last = co_await refresh_service_health();
  for (std::uint32_t attempt = 1; attempt < attempts; ++attempt) {
    if (last.ok() || refresh_rejected(last.error())) break;
    co_await runtime::sleep(interval);
    last = co_await refresh_service_health();
  }
  co_return last;
}

runtime::Task<Result<RunStateView>> check_service_ready() {
  auto probe = co_await env::probe_service_status();
  if (!probe.ok()) co_return std::move(probe).error().context("service readiness probe failed");
  co_return record_service_check(*probe);
}

runtime::Task<ServiceHealthKind> detect_service_health() {
  Result<bool> registered = co_await runtime::spawn_blocking(&query_service_registration);
  if (!registered.ok()) {
    QN_LOG_WARN(LogCategory::Service, "failed to inspect trusted service evidence: {:#}", registered.error());
    co_return ServiceHealthKind::unavailable(fmt::format("service detection failed: {:#}", registered.error()));
  }
  if (!*registered) co_return ServiceHealthKind::not_installed();
  auto probe = co_await env::probe_service_status();
  if (!probe.ok()) {
    QN_LOG_WARN(LogCategory::Service, "current service IPC is unavailable: {:#}", probe.error());
    co_return ServiceHealthKind::unavailable(fmt::format("service detection failed: {:#}", probe.error()));
  }
  co_return service::health_of(service::version_mismatch_reason(*probe));
}

}  // namespace runstate

namespace service {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::service";
constexpr std::uint32_t kNeverStarted = 1077;
using platform::service_manager::StartType;
using platform::service_manager::State;

}  // namespace

Result<std::optional<std::string>> stopped_service_reason() {
  auto info = platform::service_manager::query_service(tarnwell_service_ipc::execution::kServiceName);
  if (!info.ok()) {
    if (platform::system_error_code(info.error()) == platform::service_manager::kErrorServiceDoesNotExist) {
      return std::optional<std::string>("the Windows service is not running");
    }
    return std::move(info).error().context("failed to inspect Windows service registration");
  }
  if (info->state != State::Stopped) return std::optional<std::string>();
  if (info->start_type == StartType::Auto) {
    if (info->exit_code == kNeverStarted) return std::optional<std::string>();
    return std::optional<std::string>("the Windows service is not running");
  }
  return std::optional<std::string>("the Windows service is stopped and no longer starts with Windows");
}

runtime::Task<Status> wait_for_service_ipc() {
  brookwend::Span span("wait_for_service_ipc", kLogModule, logging::Level::Info);
  LinkTimings timings = link_timings();
  auto waited = co_await runstate::wait_service_ready(timings.readiness_attempts, timings.readiness_interval);
  if (waited.ok()) {
    QN_LOG_DEBUG(LogCategory::Service, "wait_for_service_ipc attempts={} interval_ms={} outcome=ready",
                 timings.readiness_attempts, timings.readiness_interval.count());
    co_return Status{};
  }
  Error failure = std::move(waited).error();
  bool rejected = runstate::refresh_rejected(failure);
  QN_LOG_DEBUG(LogCategory::Service, "wait_for_service_ipc attempts={} interval_ms={} outcome={}",
               timings.readiness_attempts, timings.readiness_interval.count(), rejected ? "rejected" : "unreachable");
  if (!rejected) {
    runstate::RunState::global().set_service_health(
        runstate::ServiceHealthKind::unavailable(fmt::format("service IPC did not become available: {:#}", failure)));
  }
  co_return std::move(failure).context("service IPC did not become available");
}

}  // namespace service
