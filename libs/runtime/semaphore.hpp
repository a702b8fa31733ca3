#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include "runtime/detail/short_lock.hpp"
#include "runtime/detail/wait_queue.hpp"
#include "runtime/task.hpp"

namespace runtime {

class Semaphore;

// One permit of a Semaphore; dropping it gives the permit back.
class SemaphorePermit {
 public:
  SemaphorePermit(SemaphorePermit&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
  SemaphorePermit& operator=(SemaphorePermit&& other) noexcept;
  SemaphorePermit(const SemaphorePermit&) = delete;
  SemaphorePermit& operator=(const SemaphorePermit&) = delete;
  ~SemaphorePermit() { release(); }

  // Gives the permit back early.
  void release();
  // Keeps the permit out of the semaphore for good.
  void forget() { owner_ = nullptr; }

 private:
  friend class Semaphore;
  explicit SemaphorePermit(Semaphore* owner) : owner_(owner) {}
  Semaphore* owner_;
};

// A fair counting semaphore: waiters get permits in the order they asked,
// and a released permit goes straight to the first waiter, so try_acquire()
// never overtakes anyone. A waiter cancelled while parked leaves the queue;
// one cancelled just as a permit reached it passes the permit on. Can be
// constinit; must outlive its waiters and permits.
class Semaphore {
 public:
  constexpr explicit Semaphore(std::size_t permits) : permits_(permits) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  Task<SemaphorePermit> acquire();
  std::optional<SemaphorePermit> try_acquire();
  void add_permits(std::size_t count);
  std::size_t available_permits() const;

 private:
  friend class SemaphorePermit;
  void give_back();

  mutable detail::ShortLock mutex_;
  std::size_t permits_;
  detail::WaitQueue waiters_;
};

}  // namespace runtime
