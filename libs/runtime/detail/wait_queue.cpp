/*
 * Keeps parked tasks in a doubly linked list whose links live in the waiters, so one can leave the
 * middle without a search. Waking and cancelling both go through remove() under the owner's lock.
 * Whichever gets true resumes the waiter, so it is resumed once.
 */
#include "runtime/detail/wait_queue.hpp"

#include <boost/system/system_error.hpp>

namespace runtime::detail {

WaitQueue::~WaitQueue() {
  while (Waiter* waiter = pop()) delete waiter;
}

void WaitQueue::push(Waiter* waiter) {
  waiter->queued_ = true;
  waiter->next_ = nullptr;
  waiter->prev_ = tail_;
  if (tail_ != nullptr) {
    tail_->next_ = waiter;
  } else {
    head_ = waiter;
  }
  tail_ = waiter;
}

Waiter* WaitQueue::pop() {
  Waiter* waiter = head_;
  if (waiter != nullptr) remove(waiter);
  return waiter;
}

bool WaitQueue::remove(Waiter* waiter) {
  if (!waiter->queued_) return false;
  if (waiter->prev_ != nullptr) {
    waiter->prev_->next_ = waiter->next_;
  } else {
    head_ = waiter->next_;
  }
  if (waiter->next_ != nullptr) {
    waiter->next_->prev_ = waiter->prev_;
  } else {
    tail_ = waiter->prev_;
  }
  waiter->prev_ = waiter->next_ = nullptr;
  waiter->queued_ = false;
  return true;
}

bool WaitQueue::wake_one() {
  Waiter* waiter = pop();
  if (waiter == nullptr) return false;
  // Already unlinked here, since the waiter owns itself once woken and may be gone.
  waiter->wake({});
  return true;
}

void WaitQueue::wake_all() {
  while (wake_one()) {
  }
}

void throw_cancelled() { throw boost::system::system_error(boost::asio::error::operation_aborted, "cancelled"); }

}  // namespace runtime::detail
