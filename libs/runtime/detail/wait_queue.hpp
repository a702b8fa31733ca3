#pragma once

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <mutex>
#include <utility>

#include "runtime/task.hpp"

namespace runtime::detail {

// One parked task. Waking hands it back to its own executor (never inline),
// so a primitive may wake waiters while holding its internal lock.
class Waiter {
 public:
  virtual ~Waiter() = default;
  // Resumes the task with `ec`; the waiter owns itself from here on.
  virtual void wake(boost::system::error_code ec) = 0;

 private:
  friend class WaitQueue;
  Waiter* prev_ = nullptr;
  Waiter* next_ = nullptr;
  bool queued_ = false;
};

// FIFO of parked tasks. Not synchronised: the owning primitive's mutex guards
// every call. Waiters still parked when the queue dies are destroyed unresumed.
class WaitQueue {
 public:
  constexpr WaitQueue() = default;
  WaitQueue(const WaitQueue&) = delete;
  WaitQueue& operator=(const WaitQueue&) = delete;
  ~WaitQueue();

  bool empty() const { return head_ == nullptr; }
  void push(Waiter* waiter);
  // Takes the first waiter out, or null.
  Waiter* pop();
  // False when the waiter was already taken out (woken).
  bool remove(Waiter* waiter);
  // Wakes the first waiter with success; false when none waits.
  bool wake_one();
  void wake_all();

 private:
  Waiter* head_ = nullptr;
  Waiter* tail_ = nullptr;
};

template <class Handler>
class ParkedHandler final : public Waiter {
 public:
  explicit ParkedHandler(Handler handler) : handler_(std::move(handler)) {}

  Handler& handler() { return handler_; }

  void wake(boost::system::error_code ec) override {
    auto executor = boost::asio::get_associated_executor(handler_);
    boost::asio::post(executor, [self = std::unique_ptr<ParkedHandler>(this), ec]() mutable {
      auto slot = boost::asio::get_associated_cancellation_slot(self->handler_);
      if (slot.is_connected()) slot.clear();
      Handler handler = std::move(self->handler_);
      self.reset();
      std::move(handler)(ec);
    });
  }

 private:
  Handler handler_;
};

template <class Lock, class Ready>
struct ParkInitiation {
  Lock* lock;
  WaitQueue* queue;
  Ready ready;

  template <class Handler>
  void operator()(Handler&& handler) {
    using Parked = ParkedHandler<std::decay_t<Handler>>;
    auto* waiter = new Parked(std::forward<Handler>(handler));
    std::unique_lock guard(*lock);
    if (ready()) {
      guard.unlock();
      waiter->wake({});
      return;
    }
    // Installed under the lock so no waker can see the waiter before the
    // cancellation hook exists; the hook itself only ever runs on the
    // waiter's own executor, as does the wake-up that clears it.
    auto slot = boost::asio::get_associated_cancellation_slot(waiter->handler());
    if (slot.is_connected()) {
      slot.assign([waiter, lk = lock, q = queue](boost::asio::cancellation_type type) {
        if ((type & (boost::asio::cancellation_type::terminal | boost::asio::cancellation_type::partial |
                     boost::asio::cancellation_type::total)) == boost::asio::cancellation_type::none) {
          return;
        }
        std::unique_lock g(*lk);
        if (!q->remove(waiter)) return;
        g.unlock();
        waiter->wake(boost::asio::error::operation_aborted);
      });
    }
    queue->push(waiter);
  }
};

// Parks the calling task in `queue` unless `ready()` (run under `lock`: a
// std::mutex or a ShortLock) admits it at once. Throws operation_aborted
// when the task is cancelled while parked.
template <class Lock, class Ready>
auto park(Lock& lock, WaitQueue& queue, Ready ready) {
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(boost::system::error_code)>(
      ParkInitiation<Lock, Ready>{&lock, &queue, std::move(ready)}, boost::asio::use_awaitable);
}

inline bool is_cancelled(const boost::asio::cancellation_state& state) {
  return state.cancelled() != boost::asio::cancellation_type::none;
}

[[noreturn]] void throw_cancelled();

// park() for waits that take nothing when woken: the caller re-reads the
// state afterwards. A task cancelled just as it was woken throws instead,
// so whatever woke it stays for the next look.
template <class Lock, class Ready>
Task<void> wait_until(Lock& lock, WaitQueue& queue, Ready ready) {
  co_await park(lock, queue, std::move(ready));
  // Kept out of the if: g++ 12 miscompiles a co_await in that condition
  // when a noreturn call ends the coroutine.
  auto state = co_await boost::asio::this_coro::cancellation_state;
  if (is_cancelled(state)) throw_cancelled();
  co_return;
}

}  // namespace runtime::detail
