#pragma once

#include <atomic>
#include <optional>

#include "config/kestrin/kestrin.hpp"
#include "core/notify/failed_operation.hpp"
#include "error/result.hpp"
#include "runtime/task.hpp"
#include "runtime/turn_order.hpp"

// TUN mode's switch and the reconciliation that turns TUN mode off again
// when the run state cannot carry it. Every settings patch of the client
// goes through apply_tun_patch.
namespace tun {

// Set while the reconciliation turns TUN mode off; run-state changes then
// schedule nothing.
extern std::atomic<bool> AUTO_DISABLING;

// Under the configuration update lock, taken once `turn` comes (an empty
// turn: at once); a patch that sets enable_tun_mode is followed by the
// reconciliation, whose outcome never changes the result.
runtime::Task<Status> apply_tun_patch(
    const IKestrin& patch, bool skip_save,
    notification::FailedOperation operation = notification::FailedOperation::SystemProxyRestore,
    runtime::Turn turn = {});

// Turns TUN mode off when it is on, the core runs, the client is not
// elevated, the service is known to be unusable and nothing is pending.
runtime::Task<void> reconcile_tun_mode();

// Runs the reconciliation on its one loop task; schedules made before a run
// starts coalesce into it. Returns at once.
void schedule_reconcile();

// Flips enable_tun_mode; the value after the toggle and any reconciliation,
// or the old value when the patch failed.
runtime::Task<bool> toggle_tun_mode(std::optional<bool> skip_save = std::nullopt);

}  // namespace tun
