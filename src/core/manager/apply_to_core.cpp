#include <utility>

#include <fmt/format.h>

#include "brookwend/span.hpp"
#include "core/manager/core_manager.hpp"
#include "core/runstate/running_mode.hpp"
#include "logging/log.hpp"
#include "logging/panic.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "utils/dirs.hpp"

namespace manager {
namespace {

constexpr std::string_view kLogModule = "app_lib::core::manager::config";
using logging::LogCategory;

// The route's diagnostic span; its outcome word goes into a Debug record
// inside it.
void record_outcome(std::string_view span, ApplyWay way) {
  QN_LOG_DEBUG(LogCategory::Core, "{} outcome={}", span, outcome_word(way));
}

// Start-up installs both before any update can run.
[[noreturn]] void not_initialized(std::string_view what) {
  logging::log_panic(logging::PanicInfo{std::string(what), __FILE__, __LINE__});
  std::abort();
}

}  // namespace

std::shared_ptr<CoreLifecycle> CoreManager::lifecycle() const {
  std::shared_ptr<CoreLifecycle> core;
  {
    std::lock_guard guard(lock_);
    core = lifecycle_;
  }
  if (!core) not_initialized("Core lifecycle not initialized");
  return core;
}

std::string_view outcome_word(ApplyWay way) {
  switch (way) {
    case ApplyWay::Staged:
      return "staged";
    case ApplyWay::Reloaded:
      return "reloaded";
    case ApplyWay::Replaced:
      return "replaced";
    case ApplyWay::Restarted:
      return "restarted";
  }
  return "";
}

runtime::Task<Status> CoreManager::apply_system_proxy(notification::FailedOperation operation) {
  std::shared_ptr<CoreLifecycle> core = lifecycle();
  co_return co_await core->apply_system_proxy(operation);
}

runtime::Task<Result<ApplyWay>> CoreManager::apply_to_core(std::filesystem::path runtime_file) {
  if (runstate::running_mode() == runstate::RunningMode::Service) {
    // Only a core run by the service takes this route; until the service
    // link is in place no core runs so.
    brookwend::Span span("apply_config_by_service", kLogModule, logging::Level::Info);
    std::shared_ptr<CoreLifecycle> core = lifecycle();
    Result<ApplyWay> applied = co_await core->apply_config_by_service(std::move(runtime_file));
    if (applied.ok()) record_outcome("apply_config_by_service", *applied);
    co_return applied;
  }
  QN_CO_TRY(std::string path_text, dirs::path_to_str(runtime_file));
  brookwend::Span span("reload_or_restart", kLogModule, logging::Level::Info);
  co_return co_await reload_or_restart(std::move(path_text));
}

runtime::Task<Result<ApplyWay>> CoreManager::reload_or_restart(std::string runtime_file) {
  Status reloaded = co_await reload_via_api(std::move(runtime_file));
  if (reloaded.ok()) {
    record_outcome("reload_or_restart", ApplyWay::Reloaded);
    co_return ApplyWay::Reloaded;
  }
  QN_LOG_WARN(LogCategory::Core, "Failed to apply configuration by mihomo api, restart core to apply it, error msg: {}",
              reloaded.error());
  std::shared_ptr<CoreLifecycle> core = lifecycle();
  Status restarted = co_await core->restart_core_locked();
  if (!restarted.ok()) {
    QN_LOG_ERROR(LogCategory::Core, "Failed to restart core: {:#}", restarted.error());
    co_return std::move(restarted).error().context("failed to apply the configuration");
  }
  record_outcome("reload_or_restart", ApplyWay::Restarted);
  co_return ApplyWay::Restarted;
}

runtime::Task<Status> CoreManager::reload_via_api(std::string path) {
  std::shared_ptr<const mihomo::Mihomo> client;
  {
    std::lock_guard guard(lock_);
    client = mihomo_;
  }
  if (!client) not_initialized("App handle not initialized");
  co_return co_await client->reload_config(true, std::move(path));
}

}  // namespace manager
