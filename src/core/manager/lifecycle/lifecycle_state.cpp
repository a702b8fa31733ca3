#include <fmt/format.h>

#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "core/notify/handle.hpp"
#include "core/runstate/run_state.hpp"
#include "json/writer.hpp"
#include "logging/log.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "startup/local_server.hpp"

namespace manager {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::manager";

std::mutex global_lock;
std::shared_ptr<CoreLifecycleManager> global_manager;

}  // namespace

std::string CoreFailure::to_json() const {
  std::string_view tag = kind == Kind::StartFailed ? "startFailed" : "serviceCoreStopped";
  return fmt::format("{{\"kind\":\"{}\",\"detail\":{}}}", tag, json::string_literal(detail));
}

std::string core_failure_json(const std::optional<CoreFailure>& failure) {
  return failure ? failure->to_json() : "null";
}

std::string_view debug_name(StartupDecision decision) {
  switch (decision) {
    case StartupDecision::Service:
      return "Service";
    case StartupDecision::Sidecar:
      return "Sidecar";
    case StartupDecision::Wait:
      break;
  }
  return "Wait";
}

CoreLifecycleManager::CoreLifecycleManager(LifecycleOptions options) : options_(std::move(options)) {}
CoreLifecycleManager::~CoreLifecycleManager() = default;

std::shared_ptr<CoreLifecycleManager> CoreLifecycleManager::global() {
  std::lock_guard guard(global_lock);
  return global_manager;
}

void CoreLifecycleManager::set_global(std::shared_ptr<CoreLifecycleManager> manager) {
  handle::Handle::global().set_mihomo(manager ? manager->mihomo() : nullptr);
  std::lock_guard guard(global_lock);
  global_manager = std::move(manager);
}

RunningMode CoreLifecycleManager::running_mode() const { return runstate::running_mode(); }

void CoreLifecycleManager::set_running_mode(RunningMode mode) {
  RunningMode old = running_mode();
  if (old != mode) {
    QN_LOG_INFO(LogCategory::Core, "Core running mode changed: {} -> {}", runstate::mode_name(old),
                runstate::mode_name(mode));
  }
  std::lock_guard guard(failure_lock_);
  if (mode == RunningMode::NotRunning) core_running_.store(false);
  runstate::set_running_mode(mode);
  if (mode != RunningMode::NotRunning) core_running_.store(true);
  server::set_pac_active(mode != RunningMode::NotRunning);
  runstate::RunState::global().publish();
  failure_.reset();
}

void CoreLifecycleManager::set_not_running() {
  RunningMode old = running_mode();
  if (old != RunningMode::NotRunning) {
    QN_LOG_INFO(LogCategory::Core, "Core running mode changed: {} -> NotRunning", runstate::mode_name(old));
  }
  mark_core_not_ready();
  core_running_.store(false);
  runstate::set_running_mode(RunningMode::NotRunning);
  // The PAC file points at a mixed port nobody serves any more.
  server::set_pac_active(false);
  runstate::RunState::global().publish();
}

bool CoreLifecycleManager::refresh_running_flag() {
  bool running = running_mode() != RunningMode::NotRunning;
  core_running_.store(running);
  return running;
}

std::uint64_t CoreLifecycleManager::mark_core_ready() {
  std::uint64_t current = readiness_.load();
  while (!readiness_.compare_exchange_weak(current, (current | 1) + 2)) {
  }
  return (current | 1) + 2;
}

std::uint64_t CoreLifecycleManager::mark_core_not_ready() {
  std::uint64_t current = readiness_.load();
  while ((current & 1) != 0 && !readiness_.compare_exchange_weak(current, (current & ~std::uint64_t{1}) + 2)) {
  }
  return current;
}

bool CoreLifecycleManager::invalidate_readiness(std::uint64_t generation) {
  return readiness_.compare_exchange_strong(generation, (generation & ~std::uint64_t{1}) + 2);
}

void CoreLifecycleManager::record_core_failure(CoreFailure failure) {
  std::lock_guard guard(failure_lock_);
  if (running_mode() == RunningMode::NotRunning) failure_ = std::move(failure);
}

std::optional<CoreFailure> CoreLifecycleManager::core_failure() const {
  std::lock_guard guard(failure_lock_);
  return failure_;
}

std::optional<std::uint32_t> CoreLifecycleManager::sidecar_pid() const {
  std::lock_guard guard(slot_lock_);
  if (!sidecar_) return std::nullopt;
  return sidecar_->child.id();
}

std::string ServiceStartError::text() const {
  return fmt::format("failed to start Service core at {} (code {}): {}", core_path, code, message);
}

runtime::Task<void> NoServiceLink::refresh_health() {
  runstate::RunState::global().set_service_health(runstate::ServiceHealthKind::not_installed());
  co_return;
}

runtime::Task<Status> NoServiceLink::wait_service_ready(std::uint32_t, std::uint32_t) {
  co_return Error("the Windows service is not running");
}

runtime::Task<Status> NoServiceLink::check_sidecar_handoff() { co_return Status{}; }

runtime::Task<Status> NoServiceLink::start_core(std::filesystem::path) {
  co_return Error("service is not ready after refresh: NotInstalled");
}

void NoServiceLink::set_fallback_notice(std::string text) {
  {
    std::lock_guard guard(lock_);
    notice_ = std::move(text);
  }
  runstate::RunState::global().publish();
}

std::optional<std::string> NoServiceLink::take_fallback_notice() {
  std::lock_guard guard(lock_);
  return std::exchange(notice_, std::nullopt);
}

runtime::Task<Status> NoServiceLink::stop_core() { co_return Error("service owner session is not active"); }

runtime::Task<Status> NoServiceLink::run_service_operation(runstate::PendingAction action) {
  co_return Error(fmt::format("{} needs the service link", runstate::debug_name(action)));
}

}  // namespace manager
