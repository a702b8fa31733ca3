/*
 * Collects the effect plan from the patch before the commit starts, then leaves the commit, the
 * save decision (`skip_save` inverted) and the failure operation to the executor, whose status is
 * returned unchanged.
 */
#include "feat/config/patch_settings.hpp"

#include "feat/executor/executor.hpp"

namespace config {

runtime::Task<Status> patch_settings(const runtime::MutexGuard& update_guard, const IKestrin& patch, bool skip_save,
                                     notification::FailedOperation operation) {
  effects::EffectPlan plan = effects::collect_from_settings_patch(patch);
  co_return co_await executor::commit_patch(executor::PatchTarget::Settings, !skip_save, patch, update_guard,
                                            std::move(plan), operation);
}

}  // namespace config
