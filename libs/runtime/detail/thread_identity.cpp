#include "runtime/detail/thread_identity.hpp"

#include <fmt/format.h>

#include <atomic>
#include <string>

#include "brookwend/thread_name.hpp"
#include "runtime/thread_name.hpp"

namespace runtime {
namespace {

std::atomic<unsigned> thread_counter{0};

// All trivially destructible, so they are there until the thread's very
// end: with mingw's emulated thread-locals a thread-local's destructor runs
// after its storage is freed.
thread_local unsigned thread_number = 0;
thread_local detail::RuntimeCore* thread_runtime = nullptr;
thread_local bool thread_is_worker = false;

}  // namespace

std::string current_thread_name() {
  if (thread_runtime == nullptr) return {};
  return fmt::format("tarnwell-runtime-{}", thread_number);
}

namespace detail {

unsigned draw_thread_number() { return thread_counter.fetch_add(1, std::memory_order_relaxed); }

void enter_runtime_thread(RuntimeCore& runtime, unsigned number, bool worker) {
  thread_number = number;
  thread_runtime = &runtime;
  thread_is_worker = worker;
  // Also the name log lines show in full; the system keeps 15 bytes of it.
  brookwend::set_thread_name(current_thread_name());
}

RuntimeCore* current_runtime() { return thread_runtime; }
bool on_worker_thread() { return thread_is_worker; }

}  // namespace detail
}  // namespace runtime
