#pragma once

#include <chrono>
#include <memory>

#include "error/result.hpp"
#include "mihomo-control/models/proxy.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/task.hpp"
#include "runtime/task_mark.hpp"

// Putting the current profile's saved node choices back into the running
// core: one background worker runs the latest request; every request or
// cancellation makes earlier runs stale.
namespace profiles {

enum class RestoreKind { Idle, Restore, RestoreWithWaiter };

// Asks the worker for a restore; the waiter is released when the first
// selections have been sent (or the request is superseded).
void request_selection_restore(RestoreKind kind, std::shared_ptr<runtime::oneshot::Sender<bool>> waiter = {});
// Makes a running restore stale (only when the worker exists).
void cancel_selection_restore();
bool is_restore_current(std::uint64_t generation);

// Requests a restore and waits at most `limit` for its first pass; on time
// out the restore goes on in the background. Inside without_restore_wait it
// does nothing.
runtime::Task<void> await_selection_restore(std::chrono::milliseconds limit = std::chrono::seconds(3));

// Waits at most `limit` until no restore is asked for or running, its retries
// and tray refresh included.
runtime::Task<void> await_selection_restore_ended(std::chrono::milliseconds limit);

// Runs a configuration change whose core starts must not wait for a restore:
// the saved choices are put back once, when the change is over. The mark
// holds for the change's own task only.
struct SkipRestoreWaitTag {};
using SkipRestoreWait = runtime::TaskMark<SkipRestoreWaitTag>;
template <class T>
runtime::Task<T> without_restore_wait(runtime::Task<T> change) {
  return SkipRestoreWait::run(std::move(change));
}

// Core access of the restore, with their time limits.
runtime::Task<Result<mihomo::Proxies>> wait_for_runtime_proxies();
runtime::Task<Status> select_node_for_group(std::string group, std::string node);
runtime::Task<Status> move_global_off_default(std::function<bool()> still_wanted);

}  // namespace profiles

namespace profiles {

// Stores the node chosen in a group in the current profile item and saves
// profiles.yaml; a changed choice cancels a running restore so it sends
// nothing over the user's pick. No current item, or the same choice again,
// changes nothing.
runtime::Task<Status> record_node_selection(std::string group, std::string node);
// Forgets the group's choice in the current profile item the same way.
runtime::Task<Status> clear_node_selection(std::string group);

}  // namespace profiles
