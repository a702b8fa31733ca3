#include "app/pipeline.hpp"
#include "config/config.hpp"
#include "core/runstate/run_state.hpp"
#include "core/service/link/service_probe.hpp"
#include "logging/log.hpp"
#include "logging/log_category.hpp"
#include "service-ipc/client.hpp"

namespace resolve {
using logging::LogCategory;
using runstate::ServiceHealthKind;

// A service that starts with the session may take a while to open its pipe;
// the built-in settings suit a service already running and would send the
// core to the sidecar for a service that answers a little late.
constexpr tarnwell_service_ipc::client::IpcConfig kStartupIpcConfig{std::chrono::seconds(1), 20,
                                                                    std::chrono::milliseconds(500)};

runtime::Task<void> init_service() {
  co_await tarnwell_service_ipc::client::set_config(kStartupIpcConfig);
  std::uint64_t generation = runstate::RunState::global().begin_probe();
  ServiceHealthKind health = co_await runstate::detect_service_health();
  runstate::RunState::global().apply_probe_result(std::move(health), generation);
}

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
