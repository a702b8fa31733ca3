#pragma once

#include <utility>

#include "platform/process_memory.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/task.hpp"

namespace feat::proxy_view {

namespace detail {
enum class GiveBack { No, Memory };

template <class T>
runtime::Task<void> free_on_blocking_thread(T value, GiveBack give_back) {
  auto job = [held = std::move(value), give_back]() mutable {
    { T freed = std::move(held); }
    if (give_back == GiveBack::No) return;
    platform::release_free_heap();
    platform::trim_working_set();
  };
  co_await runtime::spawn_blocking(std::move(job));
}
}  // namespace detail

// Frees a large value (tens of thousands of records) on a blocking thread,
// so the caller goes on without waiting for it. On the runtime only.
template <class T>
void free_later(T value) {
  runtime::spawn(detail::free_on_blocking_thread(std::move(value), detail::GiveBack::No));
}

// As free_later, then the pages the heaps hold free go back to the system,
// and the code pages the burst ran leave the working set: for the last
// large value of a burst, whose many small blocks the allocator would
// otherwise keep for the next one. A view every 15 s brings a few
// megabytes of code back from the file cache each time, which is cheap.
template <class T>
void free_later_and_give_back(T value) {
  runtime::spawn(detail::free_on_blocking_thread(std::move(value), detail::GiveBack::Memory));
}

}  // namespace feat::proxy_view
