#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/any_completion_executor.hpp>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

// A queue of tasks waiting for a wake-up, woken one at a time in the order
// they enlisted. A wake-up that finds nobody enlisted is not kept.
class SlotWaiters {
  struct Entry;

 public:
  // One enlistment. Enlist first, then check the condition, then wait: a
  // wake-up between the check and the wait is not lost. Dropping a ticket
  // that was woken but never waited hands the wake-up on to the next waiter.
  class Ticket {
   public:
    Ticket(Ticket&& other) noexcept;
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket();

    // Completes once the ticket is woken; throws operation_aborted when the
    // waiting task is cancelled first.
    boost::asio::awaitable<void> wait();

   private:
    friend class SlotWaiters;
    Ticket(SlotWaiters& owner, std::shared_ptr<Entry> entry);

    template <class Token>
    auto async_wait(Token&& token) {
      return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
          [this](auto handler) { owner_->start_wait(entry_, std::move(handler)); }, token);
    }

    SlotWaiters* owner_;
    std::shared_ptr<Entry> entry_;
  };

  SlotWaiters() = default;
  SlotWaiters(const SlotWaiters&) = delete;
  SlotWaiters& operator=(const SlotWaiters&) = delete;

  Ticket enlist();
  void notify_one();

 private:
  using Handler = boost::asio::any_completion_handler<void(boost::system::error_code)>;
  // A suspended wait: its handler and a work-tracking executor, so the
  // handler's event loop keeps running while the wait is pending.
  struct Pending {
    Handler handler;
    boost::asio::any_completion_executor work;
  };
  struct Entry {
    bool woken = false;
    bool waited = false;
    std::optional<Pending> pending;
  };

  static void complete(Pending pending, boost::system::error_code ec);
  void start_wait(const std::shared_ptr<Entry>& entry, Handler handler);
  void cancel(const std::shared_ptr<Entry>& entry);
  void withdraw(const std::shared_ptr<Entry>& entry);
  // Returns the wait to complete outside the lock, if the woken entry waits.
  std::optional<Pending> wake_front_locked();

  std::mutex mutex_;
  std::list<std::shared_ptr<Entry>> queue_;
};
