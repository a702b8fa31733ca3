#include "core/service/link/owner_displaced.hpp"

#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "core/service/link/core_stop.hpp"
#include "core/service/monitor_trigger.hpp"

namespace service {
namespace {

bool runs_under_service(const manager::CoreLifecycleManager& core) {
  return core.running_mode() == runstate::RunningMode::Service;
}

}  // namespace

std::uint64_t owner_loss_generation() { return owner_generation(); }

runtime::Task<void> on_owner_displaced(std::uint64_t generation) {
  std::shared_ptr<manager::CoreLifecycleManager> core = manager::CoreLifecycleManager::global();
  if (!core || !runs_under_service(*core)) co_return;
  if (!MonitorTrigger::global().claim(generation)) co_return;
  core->mark_core_not_ready();
  auto operation = co_await core->operation_lock().lock();
  if (owner_loss_generation() != generation + 1 || !runs_under_service(*core)) co_return;
  co_await recover_after_owner_loss_while_locked(OwnerLossReason::Displaced);
}

}  // namespace service
