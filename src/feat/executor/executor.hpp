#pragma once

#include <functional>

#include "config/kestrin/kestrin.hpp"
#include "core/notify/failed_operation.hpp"
#include "error/result.hpp"
#include "feat/executor/effects.hpp"
#include "runtime/mutex.hpp"
#include "runtime/task.hpp"

// The road of a settings patch while the client runs: the patch is merged
// into the settings draft, its effects run, kestrin.yaml is written and the
// drafts committed; any failure discards the drafts and writes the
// configuration files back as they were.
namespace executor {

using notification::FailedOperation;

enum class PatchTarget : std::uint8_t { Settings };

// The caller holds Config::update_lock (`update_guard`). `operation` is the
// system-proxy operation the patch runs under (restore when it switches
// nothing on or off); system-proxy failures are recorded under it.
runtime::Task<Status> commit_patch(PatchTarget target, bool persist, const IKestrin& patch,
                                   const runtime::MutexGuard& update_guard, effects::EffectPlan plan,
                                   FailedOperation operation = FailedOperation::SystemProxyRestore);

// One effect, seeing the patched settings through the layer's draft.
runtime::Task<Status> apply_effects(effects::ConfigEffect effect, const IKestrin& patch, FailedOperation operation);

// The tray's refresh, installed by a shell that has a tray; without one the
// tray effects have nothing to change.
void set_tray_refresh(std::function<runtime::Task<Status>()> refresh);

}  // namespace executor
