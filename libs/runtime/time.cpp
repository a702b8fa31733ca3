#include "runtime/time.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "runtime/timeout.hpp"

namespace runtime {

Task<void> sleep(Duration duration) { co_await sleep_until(Clock::now() + duration); }

Task<void> sleep_until(Clock::time_point deadline) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, deadline);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

Task<void> yield_now() {
  co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
}

namespace detail {

Task<bool> race_deadline(Task<void> work, Duration limit) {
  auto executor = co_await boost::asio::this_coro::executor;
  // The work's completion and the clock's are told apart by order; the
  // group cancels whichever is still running and waits for it to unwind.
  auto [order, work_failure, clock_failure] =
      co_await boost::asio::experimental::make_parallel_group(
          boost::asio::co_spawn(executor, std::move(work), boost::asio::deferred),
          boost::asio::co_spawn(executor, sleep(limit), boost::asio::deferred))
          .async_wait(boost::asio::experimental::wait_for_one(), boost::asio::deferred);
  if (!work_failure) co_return true;
  if (order[0] == 0 || clock_failure) std::rethrow_exception(order[0] == 0 ? work_failure : clock_failure);
  co_return false;
}

Error timed_out_error() { return Error("deadline has elapsed").with(TimedOut{}); }

}  // namespace detail
}  // namespace runtime
