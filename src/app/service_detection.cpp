#include <fmt/format.h>

#include "app/pipeline.hpp"
#include "config/config.hpp"
#include "core/runstate/run_state.hpp"
#include "logging/log.hpp"
#include "platform/service_manager.hpp"
#include "platform/system_error.hpp"
#include "runtime/runtime_handle.hpp"

namespace resolve {
namespace {

using logging::LogCategory;
using runstate::ServiceHealthKind;
constexpr std::string_view kLogModule = "app_lib::core::service";
constexpr std::string_view kServiceName = "tarnwell_service";

// Registered, not registered (1060), or the inspection's error.
Result<bool> query_service_registration() {
  Result<platform::service_manager::ServiceInfo> info = platform::service_manager::query_service(kServiceName);
  if (info.ok()) return true;
  if (platform::system_error_code(info.error()) == platform::service_manager::kErrorServiceDoesNotExist) return false;
  return std::move(info).error().context("failed to inspect Windows service registration");
}

runtime::Task<ServiceHealthKind> detect_service_health() {
  std::uint64_t generation = runstate::RunState::global().begin_probe();
  Result<bool> registered = co_await runtime::spawn_blocking(&query_service_registration);
  ServiceHealthKind health = ServiceHealthKind::not_installed();
  if (!registered.ok()) {
    QN_LOG_WARN(LogCategory::Service, "failed to inspect trusted service evidence: {:#}", registered.error());
    health = ServiceHealthKind::unavailable(fmt::format("service detection failed: {:#}", registered.error()));
  } else if (*registered) {
    // The service speaks its protocol over the service client, which this
    // build does not carry yet: a registered service is not usable.
    Error unavailable("service client is not available in this build");
    QN_LOG_WARN(LogCategory::Service, "current service IPC is unavailable: {:#}", unavailable);
    health = ServiceHealthKind::unavailable(fmt::format("service detection failed: {:#}", unavailable));
  }
  co_return runstate::RunState::global().apply_probe_result(std::move(health), generation);
}

}  // namespace

runtime::Task<void> init_service() { (void)co_await detect_service_health(); }

runtime::Task<void> disable_tun_without_service() {
  constexpr std::string_view kLogModule = "app_lib::utils::resolve";
  runtime::MutexGuard lock = co_await Config::update_lock();
  Draft<IKestrin> settings = co_await Config::kestrin();
  bool tun = settings.committed()->enable_tun_mode.value_or(false);
  runstate::RunStateView view = runstate::RunState::global().view();
  if (!tun || !view.service.is<runstate::HealthNotInstalled>() || view.is_admin || view.op_in_flight ||
      view.pending_action) {
    co_return;
  }
  QN_LOG_INFO(LogCategory::Setup, "Service is not installed; turning TUN mode off so the Core can start on Sidecar");
  Status saved = co_await Config::disable_tun_mode();
  if (!saved.ok()) QN_LOG_ERROR(LogCategory::Setup, "failed to turn TUN mode off at startup: {:#}", saved.error());
}

}  // namespace resolve
