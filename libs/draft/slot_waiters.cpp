/*
 * Parks coroutines in a queue and resumes them one per notification. A ticket joins the queue in
 * enlist(), and its entry records under the mutex whether the wake-up or the wait came first, so
 * either order completes the wait. Handlers are taken out of the entry under the lock but
 * completed after it is released, through the handler's own executor.
 */
#include "draft/slot_waiters.hpp"

#include <algorithm>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace asio = boost::asio;

SlotWaiters::Ticket::Ticket(SlotWaiters& owner, std::shared_ptr<Entry> entry)
    : owner_(&owner), entry_(std::move(entry)) {}

SlotWaiters::Ticket::Ticket(Ticket&& other) noexcept
    : owner_(other.owner_), entry_(std::exchange(other.entry_, nullptr)) {}

SlotWaiters::Ticket::~Ticket() {
  if (entry_) owner_->withdraw(entry_);
}

asio::awaitable<void> SlotWaiters::Ticket::wait() {
  auto [ec] = co_await async_wait(asio::as_tuple(asio::use_awaitable));
  if (ec) throw boost::system::system_error(ec);
}

SlotWaiters::Ticket SlotWaiters::enlist() {
  auto entry = std::make_shared<Entry>();
  std::lock_guard lock(mutex_);
  queue_.push_back(entry);
  return Ticket(*this, std::move(entry));
}

void SlotWaiters::complete(Pending pending, boost::system::error_code ec) {
  // Never run the woken task inside the caller (a guard's destructor).
  auto executor = asio::prefer(pending.work, asio::execution::blocking.never);
  executor.execute([handler = std::move(pending.handler), ec]() mutable { std::move(handler)(ec); });
}

void SlotWaiters::notify_one() {
  std::optional<Pending> handler;
  {
    std::lock_guard lock(mutex_);
    handler = wake_front_locked();
  }
  if (handler) complete(std::move(*handler), {});
}

std::optional<SlotWaiters::Pending> SlotWaiters::wake_front_locked() {
  if (queue_.empty()) return std::nullopt;
  auto entry = std::move(queue_.front());
  queue_.pop_front();
  // The wake-up is recorded even when the ticket has not begun to wait; start_wait() then finds
  // woken set and completes at once.
  entry->woken = true;
  if (!entry->pending) return std::nullopt;
  entry->waited = true;
  return std::exchange(entry->pending, std::nullopt);
}

void SlotWaiters::start_wait(const std::shared_ptr<Entry>& entry, Handler handler) {
  // The slot and the executor are read before the handler is moved into pending, while it can
  // still be asked.
  auto slot = asio::get_associated_cancellation_slot(handler);
  auto work = asio::prefer(asio::get_associated_executor(handler),
                           asio::execution::outstanding_work.tracked);
  Pending pending{std::move(handler), std::move(work)};
  std::unique_lock lock(mutex_);
  if (entry->woken) {
    entry->waited = true;
    lock.unlock();
    complete(std::move(pending), {});
    return;
  }
  if (slot.is_connected()) {
    slot.assign([this, weak = std::weak_ptr<Entry>(entry)](asio::cancellation_type) {
      if (auto entry = weak.lock()) cancel(entry);
    });
  }
  entry->pending = std::move(pending);
}

void SlotWaiters::cancel(const std::shared_ptr<Entry>& entry) {
  std::optional<Pending> handler;
  {
    std::lock_guard lock(mutex_);
    // A notification that came first has already taken the handler, so a late cancel does nothing
    // and the handler runs once.
    if (!entry->pending) return;
    handler = std::exchange(entry->pending, std::nullopt);
    queue_.remove(entry);
  }
  complete(std::move(*handler), asio::error::operation_aborted);
}

void SlotWaiters::withdraw(const std::shared_ptr<Entry>& entry) {
  std::optional<Pending> handler;
  {
    std::lock_guard lock(mutex_);
    if (!entry->woken) {
      queue_.remove(entry);
      return;
    }
    // A ticket that waited has used its wake-up. One that was woken but never waited passes it to
    // the next entry, and with an empty queue it is dropped.
    if (entry->waited) return;
    handler = wake_front_locked();
  }
  if (handler) complete(std::move(*handler), {});
}
