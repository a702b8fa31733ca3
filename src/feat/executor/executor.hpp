#pragma once

#include <variant>

#include "config/kestrin/kestrin.hpp"
#include "core/notify/failed_operation.hpp"
#include "error/result.hpp"
#include "feat/executor/effects.hpp"
#include "runtime/mutex.hpp"
#include "runtime/task.hpp"
#include "yaml/value.hpp"

// The one road of a settings or core-configuration patch while the client
// runs: the patch is merged into the layer's draft, its effects run, the
// layer's file is written and the drafts committed; any failure discards the
// drafts and writes the configuration files back as they were.
namespace executor {

using notification::FailedOperation;

enum class PatchTarget : std::uint8_t { Settings = 0, CoreConfig = 1 };

struct PatchRequest {
  PatchTarget target = PatchTarget::Settings;
  // Settings only: write kestrin.yaml after the effects (config.yaml is
  // always written for a core-configuration patch).
  bool persist = true;
  // An IKestrin for Settings, a mapping of core keys for CoreConfig.
  std::variant<const IKestrin*, const yaml::Mapping*> patch;
  // Proof that the caller holds Config::update_lock.
  const runtime::MutexGuard& update_guard;
  effects::EffectPlan plan;
  // The system-proxy operation the patch runs under; its system-proxy
  // failures are recorded under it.
  FailedOperation operation = FailedOperation::SystemProxyRestore;
};

// Committed on success; undone (drafts discarded, files restored) on failure.
runtime::Task<Status> apply_config_patch(const PatchRequest& request);

// One effect, seeing the patched settings through the layer's draft.
runtime::Task<Status> apply_effects(effects::ConfigEffect effect, const IKestrin& patch, FailedOperation operation);

}  // namespace executor
