#pragma once

#include "config/kestrin/kestrin.hpp"
#include "core/notify/failed_operation.hpp"
#include "error/result.hpp"
#include "runtime/mutex.hpp"
#include "runtime/task.hpp"

namespace config {

// A settings patch through the executor with the effects its keys call for;
// kestrin.yaml is written unless `skip_save`. The caller holds the update
// lock (`update_guard`).
runtime::Task<Status> patch_settings(
    const runtime::MutexGuard& update_guard, const IKestrin& patch, bool skip_save,
    notification::FailedOperation operation = notification::FailedOperation::SystemProxyRestore);

}  // namespace config
