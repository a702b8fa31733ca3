#pragma once

#include <type_traits>
#include <utility>
#include <vector>

#include "error/result.hpp"
#include "runtime/task.hpp"

namespace task {

template <class R, class S>
struct StrategySuccess {
  R value;
  S strategy;
};

// Payload of the error try_strategies returns: the errors of the runs
// before the last, in order.
struct EarlierStrategyErrors {
  std::vector<Error> errors;
};

// Runs `operation(strategy)` with `first`, then with each of `rest` in order
// while the last run failed, without pause. Returns the first success with
// its strategy, or the last run's error (carrying EarlierStrategyErrors).
// `operation` returns runtime::Task<Result<R>>.
template <class S, class F>
auto try_strategies(S first, std::vector<S> rest, F operation)
    -> runtime::Task<Result<StrategySuccess<typename std::invoke_result_t<F&, const S&>::value_type::value_type, S>>> {
  std::vector<Error> earlier;
  auto result = co_await operation(first);
  if (result.ok()) co_return StrategySuccess{std::move(result).value(), std::move(first)};
  for (auto& strategy : rest) {
    earlier.push_back(std::move(result).error());
    result = co_await operation(strategy);
    if (result.ok()) co_return StrategySuccess{std::move(result).value(), std::move(strategy)};
  }
  co_return std::move(result).error().with(EarlierStrategyErrors{std::move(earlier)});
}

}  // namespace task
