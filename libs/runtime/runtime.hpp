#pragma once

#include <memory>
#include <optional>

#include "error/result.hpp"
#include "runtime/runtime_handle.hpp"

namespace runtime {

struct RuntimeOptions {
  // Logical processors the runtime may use; unset asks the system.
  std::optional<unsigned> logical_processors;
};

// min(processors, 4); an unknown (or zero) count gives 1.
unsigned worker_threads_for(std::optional<unsigned> logical_processors);

// The one task runtime of the process: worker threads for tasks and a pool
// of at most twice as many threads for blocking work, every thread named
// "tarnwell-runtime-N" from one process-wide counter. Destroying it (or
// shutdown()) cancels every task and joins every thread.
class Runtime {
 public:
  static Result<Runtime> build(RuntimeOptions options = {});

  Runtime(Runtime&&) noexcept = default;
  Runtime& operator=(Runtime&&) noexcept;
  ~Runtime();

  RuntimeHandle handle() const;
  unsigned worker_threads() const;
  unsigned max_blocking_threads() const;
  // Idempotent; call from a thread that is not the runtime's own.
  void shutdown();

 private:
  explicit Runtime(std::shared_ptr<detail::RuntimeCore> core);
  std::shared_ptr<detail::RuntimeCore> core_;
};

}  // namespace runtime
