#pragma once

#include <utility>

#include "runtime/runtime_handle.hpp"
#include "runtime/task.hpp"

namespace feat::proxy_view {

namespace detail {
template <class T>
runtime::Task<void> free_on_blocking_thread(T value) {
  auto job = [held = std::move(value)]() mutable { T freed = std::move(held); };
  co_await runtime::spawn_blocking(std::move(job));
}
}  // namespace detail

// Frees a large value (tens of thousands of records) on a blocking thread,
// so the caller goes on without waiting for it. On the runtime only.
template <class T>
void free_later(T value) {
  runtime::spawn(detail::free_on_blocking_thread(std::move(value)));
}

}  // namespace feat::proxy_view
