#include "runtime/detail/thread_identity.hpp"

#include <fmt/format.h>

#include <atomic>
#include <string>

#include "brookwend/thread_name.hpp"
#include "runtime/thread_name.hpp"

namespace runtime {
namespace {

std::atomic<unsigned> thread_counter{0};

thread_local std::string thread_name;
thread_local detail::RuntimeCore* thread_runtime = nullptr;
thread_local bool thread_is_worker = false;

}  // namespace

const std::string& current_thread_name() { return thread_name; }

namespace detail {

unsigned draw_thread_number() { return thread_counter.fetch_add(1, std::memory_order_relaxed); }

void enter_runtime_thread(RuntimeCore& runtime, unsigned number, bool worker) {
  thread_name = fmt::format("tarnwell-runtime-{}", number);
  thread_runtime = &runtime;
  thread_is_worker = worker;
  // Also the name log lines show in full; the system keeps 15 bytes of it.
  brookwend::set_thread_name(thread_name);
}

RuntimeCore* current_runtime() { return thread_runtime; }
bool on_worker_thread() { return thread_is_worker; }

}  // namespace detail
}  // namespace runtime
