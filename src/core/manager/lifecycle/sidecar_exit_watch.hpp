#pragma once

#include <memory>

#include "platform/child_process.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/task.hpp"
#include "runtime/watch.hpp"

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
// in for it.
std::shared_ptr<SidecarExitWatch> release_on_exit(platform::ChildProcess child,
                                                  runtime::oneshot::Receiver<bool> signal);

}  // namespace manager
