#include "draft/edit_slot.hpp"

#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace asio = boost::asio;

DraftEditGuard::DraftEditGuard(std::shared_ptr<EditSlot> slot) : slot_(std::move(slot)) {}

DraftEditGuard::~DraftEditGuard() {
  if (slot_) slot_->release();
}

asio::awaitable<DraftEditGuard> EditSlot::wait(std::shared_ptr<EditSlot> slot) {
  if (slot->try_take()) co_return DraftEditGuard(std::move(slot));
  // One turn through the run queue first: a short-lived holder is often gone
  // by then, and the waiter list is spared.
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  while (!slot->try_take()) co_await slot->waiters_.notified();
  co_return DraftEditGuard(std::move(slot));
}

bool EditSlot::try_take() {
  bool expected = false;
  return taken_.compare_exchange_strong(expected, true);
}

void EditSlot::release() {
  taken_.store(false);
  waiters_.notify_one();
}
