#pragma once

#include <vector>

#include "error/result.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/task.hpp"
#include "runtime/task_handle.hpp"

namespace runtime {

// Runs the tasks at the same time, each as a task of its own, and returns
// their results in the given order (a failed or cancelled task gives its
// error). Cancelling the caller cancels every task still running.
template <class T>
Task<std::vector<Result<T>>> join_all(std::vector<Task<T>> tasks) {
  auto handle = RuntimeHandle::current();
  std::vector<TaskHandle<T>> running;
  running.reserve(tasks.size());
  for (auto& task : tasks) running.push_back(handle.spawn_owned(std::move(task)));
  std::vector<Result<T>> results;
  results.reserve(running.size());
  for (auto& task : running) results.push_back(co_await task.join());
  co_return results;
}

}  // namespace runtime
