#include "feat/executor/executor.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "config/config.hpp"
#include "config/snapshot.hpp"
#include "core/manager/core_manager.hpp"
#include "core/notify/announce.hpp"
#include "core/notify/handle.hpp"
#include "core/proxy_control/proxy_control.hpp"
#include "core/sysopt/sysopt.hpp"
#include "draft/draft_transaction.hpp"
#include "enhance/runtime_generation.hpp"
#include "logging/log.hpp"
#include "runtime/time.hpp"
#include "utils/dirs.hpp"
#include "utils/file_turn.hpp"

namespace executor {
namespace {

using effects::ConfigEffect;
using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::feat::executor";

std::mutex tray_lock;
std::shared_ptr<const std::function<runtime::Task<Status>()>> tray_refresh;

runtime::Task<Status> refresh_tray() {
  std::shared_ptr<const std::function<runtime::Task<Status>()>> refresh;
  {
    std::lock_guard guard(tray_lock);
    refresh = tray_refresh;
  }
  if (!refresh || !*refresh) co_return Status{};
  co_return co_await (*refresh)();
}

// Regenerates the runtime configuration and applies it to the running core
// under the update flag the patch holds.
runtime::Task<Status> update_core_config() {
  if (handle::Handle::global().is_exiting()) co_return Error("application is exiting");
  manager::CoreManager& core = manager::CoreManager::global();
  core.set_last_config_update(runtime::Clock::now());
  QN_CO_CHECK(co_await runtime_gen::generate());
  QN_CO_TRY(manager::ConfigUpdate update, co_await core.validate_and_apply());
  if (!update.outcome.is_valid()) co_return Error(update.outcome.text());
  co_return Status{};
}

runtime::Task<Status> sync_system_proxy(FailedOperation operation) {
  Draft<IKestrin> settings = co_await Config::kestrin();
  bool enabled = settings.latest()->enable_system_proxy.value_or(false);
  if (enabled) co_return co_await manager::CoreManager::global().apply_system_proxy(operation);
  QN_CO_CHECK(co_await proxy_control::run_in_span(operation));
  (void)co_await sysopt::Sysopt::global().refresh_guard();
  co_return Status{};
}

}  // namespace

void set_tray_refresh(std::function<runtime::Task<Status>()> refresh) {
  std::lock_guard guard(tray_lock);
  tray_refresh = std::make_shared<const std::function<runtime::Task<Status>()>>(std::move(refresh));
}

runtime::Task<Status> apply_effects(ConfigEffect effect, const IKestrin&, FailedOperation operation) {
  switch (effect) {
    case ConfigEffect::ApplyCoreConfig:
      co_return co_await update_core_config();
    case ConfigEffect::UpdateSystemProxy:
      co_return co_await sync_system_proxy(operation);
    case ConfigEffect::RefreshTrayMenu:
    case ConfigEffect::RefreshTrayIcon:
    case ConfigEffect::RefreshTrayTooltip:
      co_return co_await refresh_tray();
    default:
      co_return Error(fmt::format("the {} effect is not available in this build", effects::debug_name(effect)));
  }
}

runtime::Task<Status> commit_patch(PatchTarget, bool persist, const IKestrin& patch, const runtime::MutexGuard&,
                                   effects::EffectPlan plan, FailedOperation operation) {
  QN_CO_TRY(manager::UpdateGuard update, manager::CoreManager::global().begin_update());
  Draft<IKestrin> settings = co_await Config::kestrin();
  Draft<IRuntime> runtime_layer = co_await Config::runtime();
  QN_CO_TRY(DraftTransaction transaction, DraftTransaction::begin({settings.layer(), runtime_layer.layer()}));
  Draft<IRuntime>::Snapshot runtime_before = runtime_layer.committed();
  QN_CO_TRY(std::vector<snapshot::ConfigSnapshot> files, co_await snapshot::capture());
  settings.edit_draft([&patch](IKestrin& record) { IKestrin::patch_config(record, patch); });

  Status outcome;
  for (ConfigEffect effect : plan.effects) {
    outcome = co_await apply_effects(effect, patch, operation);
    if (!outcome.ok()) break;
  }
  std::optional<runtime::MutexGuard> turn;
  if (outcome.ok() && persist) {
    Result<std::filesystem::path> path = dirs::kestrin_path();
    if (path.ok()) {
      turn.emplace(co_await help::file_turn(*path));
      outcome = co_await IKestrin::save_file(*settings.latest());
    } else {
      outcome = std::move(path).error();
    }
  }
  if (outcome.ok()) {
    std::move(transaction).commit();
    turn.reset();
    if (plan.effects.contains(ConfigEffect::ApplyCoreConfig)) {
      announce::request_refresh(announce::RefreshKind::ClashConfig);
    }
    announce::request_refresh(announce::RefreshKind::KestrinConfig);
    co_return Status{};
  }

  { DraftTransaction dropped = std::move(transaction); }
  if (runtime_layer.committed() != runtime_before) {
    announce::request_refresh(announce::RefreshKind::ClashConfig);
    std::erase_if(files, [](const snapshot::ConfigSnapshot& file) { return file.path.filename() == "tarnwell.yaml"; });
  }
  Status restored = co_await snapshot::restore(std::move(files));
  if (!restored.ok()) {
    co_return proxy_control::combine_rollback_failure(std::move(outcome).error(), std::move(restored).error());
  }
  co_return outcome;
}

}  // namespace executor
