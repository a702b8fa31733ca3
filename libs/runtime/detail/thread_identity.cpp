#include "runtime/detail/thread_identity.hpp"

#include <fmt/format.h>

#include <atomic>
#include <string>

#if defined(__linux__)
#include <pthread.h>
#endif

#include "runtime/thread_name.hpp"

namespace runtime {
namespace {

std::atomic<unsigned> thread_counter{0};

thread_local std::string thread_name;
thread_local detail::RuntimeCore* thread_runtime = nullptr;
thread_local bool thread_is_worker = false;

void set_system_thread_name(const std::string& name) {
#if defined(__linux__)
  // The kernel keeps at most 15 bytes; the full name stays readable through
  // current_thread_name().
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#else
  (void)name;
#endif
}

}  // namespace

const std::string& current_thread_name() { return thread_name; }

namespace detail {

unsigned draw_thread_number() { return thread_counter.fetch_add(1, std::memory_order_relaxed); }

void enter_runtime_thread(RuntimeCore& runtime, unsigned number, bool worker) {
  thread_name = fmt::format("tarnwell-runtime-{}", number);
  thread_runtime = &runtime;
  thread_is_worker = worker;
  set_system_thread_name(thread_name);
}

RuntimeCore* current_runtime() { return thread_runtime; }
bool on_worker_thread() { return thread_is_worker; }

}  // namespace detail
}  // namespace runtime
