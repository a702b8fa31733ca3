/*
 * Takes a generated configuration through check, runtime file and core, and then settles which
 * drafts become permanent. validate_and_apply stops at the first step that fails and commits the
 * runtime layer when the core follows the new file. apply_config wraps it and commits or discards
 * the caller's transaction by the result.
 */
#include <cstdint>
#include <utility>

#include "config/config.hpp"
#include "core/manager/core_manager.hpp"
#include "core/manager/runtime_file.hpp"
#include "core/notify/announce.hpp"
#include "core/validate/core_check.hpp"
#include "enhance/dns_sync.hpp"

namespace manager {
namespace {

// Odd generations mean ready: 5 is a ready core, 6 is not.
bool is_ready(std::uint64_t generation) { return (generation & 1) != 0; }

// After a failed apply the runtime layer still follows the core when a core
// started during the apply runs now: it runs the new runtime file.
bool core_runs_new_file(std::uint64_t before, std::uint64_t now) {
  // From 5 to 5 the old core still runs, so false; from 5 to 7 or from 4 to 5 a core has started
  // since, so true; at 6 none is ready.
  return is_ready(now) && (!is_ready(before) || now != before);
}

}  // namespace

runtime::Task<Result<ConfigUpdate>> CoreManager::validate_and_apply() {
  QN_CO_TRY(std::shared_ptr<const std::string> text, co_await runtime_file::generate_file_snapshot());
  QN_CO_TRY(ValidationOutcome checked, co_await validate::check_config_with_core(std::string(*text)));
  if (!checked.is_valid()) co_return ConfigUpdate{std::move(checked), std::nullopt};
  QN_CO_TRY(auto written, co_await runtime_file::write_runtime_file(std::move(text)));

  std::shared_ptr<CoreLifecycle> core = lifecycle();
  // Read before the apply, since a restart during it moves the generation on and the comparison
  // below needs the old value.
  std::uint64_t before = core->readiness_generation();
  Result<ApplyWay> applied = co_await apply_to_core(std::move(written));

  Draft<IRuntime> runtime_layer = co_await Config::runtime();
  if (applied.ok() || core_runs_new_file(before, core->readiness_generation())) runtime_layer.apply();
  if (!applied.ok()) co_return std::move(applied).error();
  co_return ConfigUpdate{ValidationOutcome::valid(), *applied};
}

runtime::Task<Result<ConfigUpdate>> CoreManager::apply_config(DraftTransaction transaction) {
  Draft<IRuntime> runtime_layer = co_await Config::runtime();
  // Remembered so that a failed update can be told apart by whether it still moved the committed
  // runtime.
  Draft<IRuntime>::Snapshot committed_before = runtime_layer.committed();
  Result<ConfigUpdate> update = co_await validate_and_apply();
  if (update.ok() && update->outcome.is_valid()) {
    std::move(transaction).commit();
    dns::request_override_sync();
    co_return update;
  }
  { DraftTransaction discarded = std::move(transaction); }
  // A failed apply can leave the core on the new file, so the front end and the DNS override have
  // to follow even though the caller gets an error.
  if (!update.ok() && runtime_layer.committed() != committed_before) {
    announce::request_refresh(announce::RefreshKind::ClashConfig);
    dns::request_override_sync();
  }
  co_return update;
}

}  // namespace manager
