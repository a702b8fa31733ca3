#pragma once

#include <atomic>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "runtime/notify.hpp"

class EditSlot;

// Holds a layer's asynchronous edit slot; ending it frees the slot and wakes
// the longest waiting task.
class DraftEditGuard {
 public:
  explicit DraftEditGuard(std::shared_ptr<EditSlot> slot);
  DraftEditGuard(DraftEditGuard&& other) noexcept = default;
  DraftEditGuard& operator=(DraftEditGuard&&) = delete;
  ~DraftEditGuard();

 private:
  std::shared_ptr<EditSlot> slot_;
};

// The edit slot of one layer: optimistic changes of the layer run one at a
// time, waiting for each other here. Nothing else is stopped by it.
class EditSlot {
 public:
  // Waits without limit until the slot is taken. A cancelled wait holds no
  // slot and leaves no enlistment behind.
  static boost::asio::awaitable<DraftEditGuard> wait(std::shared_ptr<EditSlot> slot);

 private:
  friend class DraftEditGuard;

  bool try_take();
  void release();

  // Wakes the longest waiting task; a release nobody waits for is kept for
  // the next one, so a release between a failed take and the wait is not lost.
  runtime::Notify waiters_;
  std::atomic<bool> taken_{false};
};
