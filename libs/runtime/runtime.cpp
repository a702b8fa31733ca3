/*
 * Sizes, starts and stops the shared core that the worker and blocking threads run on. build()
 * picks the thread counts and starts the core before wrapping it in a Runtime, whose destructor
 * and move assignment both stop it through shutdown().
 */
#include "runtime/runtime.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include "runtime/detail/runtime_core.hpp"

namespace runtime {

unsigned worker_threads_for(std::optional<unsigned> logical_processors) {
  if (!logical_processors || *logical_processors == 0) return 1;
  return std::min(*logical_processors, 4u);
}

Result<Runtime> Runtime::build(RuntimeOptions options) {
  auto processors = options.logical_processors;
  if (!processors) {
    // hardware_concurrency() answers 0 when the count is unknown.
    processors = std::thread::hardware_concurrency();
  }
  unsigned workers = worker_threads_for(processors);
  // The second argument caps the blocking pool: 8 processors give 4 workers and 8 blocking
  // threads, 1 processor gives 1 and 2.
  auto core = std::make_shared<detail::RuntimeCore>(workers, 2 * workers);
  try {
    core->start();
  } catch (const std::system_error& e) {
    // start() may throw with some threads already running, so they are stopped before the core is
    // released.
    core->shutdown();
    return Error::from_os(e.code().value(), "failed to start the runtime's threads");
  }
  return Runtime(std::move(core));
}

Runtime::Runtime(std::shared_ptr<detail::RuntimeCore> core) : core_(std::move(core)) {}

Runtime& Runtime::operator=(Runtime&& other) noexcept {
  if (this != &other) {
    // Handles may still share the old core, so dropping the pointer alone need not stop it.
    shutdown();
    core_ = std::move(other.core_);
  }
  return *this;
}

Runtime::~Runtime() { shutdown(); }

RuntimeHandle Runtime::handle() const { return RuntimeHandle(core_); }
unsigned Runtime::worker_threads() const { return core_->workers(); }
unsigned Runtime::max_blocking_threads() const { return core_->max_blocking(); }

void Runtime::shutdown() {
  // A moved-from Runtime has a null core, so its destructor does nothing here.
  if (core_) core_->shutdown();
}

}  // namespace runtime
