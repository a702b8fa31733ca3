#pragma once

#include <concepts>
#include <type_traits>
#include <utility>

#include "runtime/runtime_handle.hpp"
#include "runtime/task.hpp"

namespace async_handler {

// Calls `make_task` and runs the task it returns detached on the process's
// runtime (runtime::RuntimeHandle::global()); returns at once. The callable lives
// until the task ends. A failing task ends alone; its exception goes to the
// runtime's failure sink.
template <class F>
requires std::invocable<F&> && std::same_as<std::invoke_result_t<F&>, runtime::Task<void>>
void spawn(F make_task) { runtime::RuntimeHandle::global().spawn(std::move(make_task)); }

}  // namespace async_handler
