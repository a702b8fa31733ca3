#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <type_traits>
#include <utility>

#include "runtime/detail/outcome.hpp"
#include "runtime/task.hpp"

// A boolean local to one task, in the place of a task-local value:
//
//   struct QuietTag {};
//   co_await runtime::TaskMark<QuietTag>::run(body());   // body and its steps see it
//   bool quiet = co_await runtime::TaskMark<QuietTag>::is_set();
//
// The body runs on its task's own executor wrapped in a marked one, so every
// step it awaits, and what it spawns on its own executor (a timeout's race),
// sees the mark. Other tasks never do, nor tasks spawned on the runtime, and
// the task itself stops seeing it when the body ends.
namespace runtime {

namespace detail {

// Forwards everything to the executor it wraps; only its type differs.
template <class Tag, class Inner>
class MarkedExecutor {
 public:
  // Tagged, so that copying a marked executor never looks for a conversion
  // to the executor it wraps.
  MarkedExecutor(std::in_place_t, Inner inner) : inner_(std::move(inner)) {}

  template <class Property>
  requires boost::asio::can_query<const Inner&, Property>::value decltype(auto) query(const Property& property) const {
    return boost::asio::query(inner_, property);
  }
  template <class Property>
  requires boost::asio::can_require<const Inner&, Property>::value auto require(const Property& property) const {
    using Next = std::decay_t<typename boost::asio::require_result<const Inner&, Property>::type>;
    return MarkedExecutor<Tag, Next>(std::in_place, boost::asio::require(inner_, property));
  }
  template <class Property>
  requires boost::asio::can_prefer<const Inner&, Property>::value auto prefer(const Property& property) const {
    using Next = std::decay_t<typename boost::asio::prefer_result<const Inner&, Property>::type>;
    return MarkedExecutor<Tag, Next>(std::in_place, boost::asio::prefer(inner_, property));
  }
  template <class F>
  void execute(F&& f) const {
    inner_.execute(std::forward<F>(f));
  }

  friend bool operator==(const MarkedExecutor& a, const MarkedExecutor& b) noexcept { return a.inner_ == b.inner_; }
  friend bool operator!=(const MarkedExecutor& a, const MarkedExecutor& b) noexcept { return !(a == b); }

 private:
  Inner inner_;
};

}  // namespace detail

template <class Tag>
struct TaskMark {
  using Executor = detail::MarkedExecutor<Tag, boost::asio::any_io_executor>;

  template <class T>
  static Task<T> run(Task<T> body) {
    auto executor = co_await boost::asio::this_coro::executor;
    if (executor.template target<Executor>() != nullptr) co_return co_await std::move(body);
    auto outcome = std::make_shared<detail::Outcome<T>>();
    co_await boost::asio::co_spawn(Executor(std::in_place, executor), detail::store_into(std::move(body), outcome),
                                   boost::asio::use_awaitable);
    co_return outcome->take();
  }

  static Task<bool> is_set() {
    auto executor = co_await boost::asio::this_coro::executor;
    co_return executor.template target<Executor>() != nullptr;
  }
};

}  // namespace runtime
