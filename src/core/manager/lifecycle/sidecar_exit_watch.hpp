#pragma once

#include <memory>

#include "platform/child_process.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/task.hpp"
#include "runtime/watch.hpp"
#include "service-ipc/core_execution.hpp"

namespace manager {

// The completion of a sidecar's hold on core execution; any number of
// tasks may wait for it.
class SidecarExitWatch {
 public:
  SidecarExitWatch() : done_(false) {}
  void complete() const { done_.send(true); }
  bool completed() const { return done_.borrow(); }
  runtime::Task<void> wait() const;

 private:
  runtime::watch::Sender<bool> done_;
};

// Holds core execution for the sidecar until the exit monitor signals (or
// drops its sender), then until the process handle from the spawn reports
// the end: the handle names this process only, so a reused PID cannot stand
// in for it. The machine-wide core-execution lock is given back before the
// watch completes, so whoever waited for the exit may take it at once.
std::shared_ptr<SidecarExitWatch> release_on_exit(tarnwell_service_ipc::execution::CoreExecutionGuard guard,
                                                  platform::ChildProcess child,
                                                  runtime::oneshot::Receiver<bool> signal);

}  // namespace manager
