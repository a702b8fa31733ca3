#pragma once

#include <chrono>
#include <exception>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace asio = boost::asio;

// Starts a task on the test's io_context; a failure inside it is rethrown.
template <class Awaitable>
void spawn(asio::io_context& io, Awaitable&& task) {
  asio::co_spawn(io, std::forward<Awaitable>(task), [](std::exception_ptr e, auto&&...) {
    if (e) std::rethrow_exception(e);
  });
}

// Runs everything that is ready; tasks that wait for a Gate stay suspended.
inline void run_ready(asio::io_context& io) {
  io.restart();
  io.poll();
}

// Holds a task until the test opens it.
class Gate {
 public:
  explicit Gate(asio::io_context& io) : timer_(io, asio::steady_timer::time_point::max()) {}
  asio::awaitable<void> wait() {
    if (open_) co_return;
    co_await timer_.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  void open() {
    open_ = true;
    timer_.cancel();
  }

 private:
  asio::steady_timer timer_;
  bool open_ = false;
};
