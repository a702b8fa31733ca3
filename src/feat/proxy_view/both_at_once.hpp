#pragma once

#include <exception>
#include <optional>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/strand.hpp>

#include "runtime/runtime_handle.hpp"
#include "runtime/task.hpp"

namespace feat::proxy_view {

namespace detail {
template <class T>
runtime::Task<void> store_into(runtime::Task<T> task, std::optional<T>& out) {
  out.emplace(co_await std::move(task));
}
}  // namespace detail

// Runs both tasks at the same time inside the caller's task, each on a strand
// of its own (on the caller's one, the reading of one reply would wait while
// the other is converted), and answers once both have ended.
template <class A, class B>
runtime::Task<std::pair<A, B>> both_at_once(runtime::Task<A> first, runtime::Task<B> second) {
  namespace asio = boost::asio;
  std::optional<A> a;
  std::optional<B> b;
  const auto workers = runtime::RuntimeHandle::current().executor();
  auto [order, first_failure, second_failure] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(asio::make_strand(workers), detail::store_into(std::move(first), a), asio::deferred),
          asio::co_spawn(asio::make_strand(workers), detail::store_into(std::move(second), b), asio::deferred))
          .async_wait(asio::experimental::wait_for_all(), asio::deferred);
  // Only a cancelled caller (or a failure inside a task) gets here without
  // both answers.
  if (first_failure) std::rethrow_exception(first_failure);
  if (second_failure) std::rethrow_exception(second_failure);
  co_return std::pair<A, B>{std::move(*a), std::move(*b)};
}

}  // namespace feat::proxy_view
