#include "core/manager/lifecycle/sidecar_exit_watch.hpp"

#include "runtime/runtime_handle.hpp"

namespace manager {

runtime::Task<void> SidecarExitWatch::wait() const {
  auto receiver = done_.subscribe();
  while (!done_.borrow()) {
    if (!(co_await receiver.changed()).ok()) co_return;
  }
}

std::shared_ptr<SidecarExitWatch> release_on_exit(tarnwell_service_ipc::execution::CoreExecutionGuard guard,
                                                  platform::ChildProcess child,
                                                  runtime::oneshot::Receiver<bool> signal) {
  auto watch = std::make_shared<SidecarExitWatch>();
  auto held = std::make_shared<tarnwell_service_ipc::execution::CoreExecutionGuard>(std::move(guard));
  runtime::spawn([watch, held, child = std::move(child), signal = std::move(signal)]() mutable -> runtime::Task<void> {
    co_await signal.receive();
    co_await child.wait();
    held.reset();
    watch->complete();
  });
  return watch;
}

}  // namespace manager
