#include "core/manager/lifecycle/sidecar_exit_watch.hpp"

#include "runtime/runtime_handle.hpp"

namespace manager {

runtime::Task<void> SidecarExitWatch::wait() const {
  auto receiver = done_.subscribe();
  while (!done_.borrow()) {
    if (!(co_await receiver.changed()).ok()) co_return;
  }
}

std::shared_ptr<SidecarExitWatch> release_on_exit(platform::ChildProcess child,
                                                  runtime::oneshot::Receiver<bool> signal) {
  auto watch = std::make_shared<SidecarExitWatch>();
  runtime::spawn([watch, child = std::move(child), signal = std::move(signal)]() mutable -> runtime::Task<void> {
    co_await signal.receive();
    co_await child.wait();
    watch->complete();
  });
  return watch;
}

}  // namespace manager
