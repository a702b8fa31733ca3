#pragma once

#include "core/notify/failed_operation.hpp"
#include "error/result.hpp"
#include "runtime/mutex.hpp"
#include "runtime/task.hpp"

// The client's road to the operating system's proxy: the write path, the
// clear with its retries, the guard refresh and the proxy-control lock. The
// system-proxy operation a caller runs under (switching on or off; none is a
// restore) comes as an argument and decides where outcomes are recorded.
//
//   QN_CO_CHECK(co_await proxy_control::run_in_span(FailedOperation::SystemProxyEnable));
//   co_await proxy_control::refresh_guard();
namespace proxy_control {

using notification::FailedOperation;

// A write that was forced off after only its first half landed.
struct PartialApplyError {};
inline constexpr std::string_view kPartialApplyText =
    "the system proxy was left partly applied; turning it off was attempted";

// Rebuilds both records from the settings and writes them in the order
// that switches the old setting off first; records the outcome.
runtime::Task<Status> apply(FailedOperation operation = FailedOperation::SystemProxyRestore);
runtime::Task<Status> run_in_span(FailedOperation operation = FailedOperation::SystemProxyRestore);

// The proxy-control lock: held while the guard is stopped and awaited.
runtime::Task<runtime::MutexGuard> takeover();
// True when the guard's task ended within 10 s.
runtime::Task<bool> lock();
// Stops the guard and starts it again as the settings ask; never fails.
runtime::Task<Status> refresh_guard();

// The clear, up to 3 attempts 100 ms apart while Windows calls fail; a
// final system-proxy failure is recorded under `operation`.
runtime::Task<Status> retry_operation(FailedOperation operation = FailedOperation::SystemProxyRestore);
runtime::Task<Status> clear_inner();

// The last write of this process is still on (manual proxy or PAC).
runtime::Task<bool> written();

// At start-up, before a core runs: a setting an earlier run left pointing at
// this client (its host and mixed port, or its PAC address) is cleared, so a
// core that fails to start leaves the system direct.
runtime::Task<Status> clear_left_setting();
// A failure with a failed Windows call in its chain, as SystemCallFailed.
Error classify_clear_failure(Error failure);

// A success clears the pending failures `operation` resolves; a system-proxy
// failure is stored under its code; anything else is left alone.
void record_sysproxy_failure(const Status& outcome, FailedOperation operation);
// The operation's failure with the rollback's on top, keeping whichever is
// the system-proxy failure findable and the partial-apply marker.
Error combine_rollback_failure(Error operation, Error rollback);

}  // namespace proxy_control
