#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "error/result.hpp"
#include "runtime/channel_error.hpp"
#include "runtime/detail/wait_queue.hpp"
#include "runtime/task.hpp"

// An unbounded queue from many senders to one receiver. Sending never waits;
// values arrive in the order they were sent (per sender, and in the order
// the sends took the queue's lock across senders).
namespace runtime::mpsc {

namespace detail {
template <class T>
struct Shared {
  std::mutex lock;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_alive = true;
  runtime::detail::WaitQueue receiver;
};
}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  Sender(const Sender& other) : shared_(other.shared_) {
    std::lock_guard guard(shared_->lock);
    ++shared_->senders;
  }
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(shared_, other.shared_);
    return *this;
  }
  ~Sender() {
    if (!shared_) return;
    std::lock_guard guard(shared_->lock);
    // The last sender gone closes the channel once the queue is drained.
    if (--shared_->senders == 0) shared_->receiver.wake_all();
  }

  // Fails with closed_error() when the receiver is gone; the value is dropped.
  Status send(T value) const {
    std::lock_guard guard(shared_->lock);
    if (!shared_->receiver_alive) return closed_error();
    shared_->queue.push_back(std::move(value));
    shared_->receiver.wake_one();
    return {};
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> unbounded();
  explicit Sender(std::shared_ptr<detail::Shared<T>> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<detail::Shared<T>> shared_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  ~Receiver() {
    if (!shared_) return;
    // Values left over are destroyed outside the lock: their destructors
    // may do anything.
    std::deque<T> left;
    std::lock_guard guard(shared_->lock);
    shared_->receiver_alive = false;
    left.swap(shared_->queue);
  }

  // The next value, or nullopt once every sender is gone and the queue is
  // empty. Cancel-safe: a value is taken out only when recv() returns it.
  Task<std::optional<T>> recv() {
    auto shared = shared_;
    co_await runtime::detail::wait_until(shared->lock, shared->receiver,
                                         [&shared] { return !shared->queue.empty() || shared->senders == 0; });
    co_return try_recv();
  }

  std::optional<T> try_recv() {
    std::lock_guard guard(shared_->lock);
    if (shared_->queue.empty()) return std::nullopt;
    T value = std::move(shared_->queue.front());
    shared_->queue.pop_front();
    return value;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> unbounded();
  explicit Receiver(std::shared_ptr<detail::Shared<T>> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<detail::Shared<T>> shared_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
  auto shared = std::make_shared<detail::Shared<T>>();
  return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace runtime::mpsc
