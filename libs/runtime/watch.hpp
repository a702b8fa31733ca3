#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "error/result.hpp"
#include "runtime/channel_error.hpp"
#include "runtime/detail/wait_queue.hpp"
#include "runtime/task.hpp"

// A latest-value channel: one sender, any number of receivers. Each receiver
// sees "changed" once per look, however many values were published since
// its last look; the value current when a receiver was made does not count.
namespace runtime::watch {

namespace detail {
template <class T>
struct Shared {
  explicit Shared(T initial) : value(std::move(initial)) {}
  std::mutex lock;
  T value;
  std::uint64_t version = 0;
  bool closed = false;
  runtime::detail::WaitQueue receivers;
};
}  // namespace detail

template <class T>
class Sender;

template <class T>
class Receiver {
 public:
  // Waits for a value newer than the last one seen and marks it seen. Fails
  // with closed_error() once the sender is gone and nothing new is left.
  Task<Status> changed() {
    auto shared = shared_;
    co_await runtime::detail::wait_until(shared->lock, shared->receivers,
                                         [this, &shared] { return shared->version != seen_ || shared->closed; });
    std::lock_guard guard(shared->lock);
    if (shared->version == seen_) co_return closed_error();
    seen_ = shared->version;
    co_return Status{};
  }

  // The current value (a copy), without marking it seen.
  T borrow() const {
    std::lock_guard guard(shared_->lock);
    return shared_->value;
  }

  // The current value, marked seen.
  T borrow_and_update() {
    std::lock_guard guard(shared_->lock);
    seen_ = shared_->version;
    return shared_->value;
  }

 private:
  template <class U>
  friend class Sender;
  Receiver(std::shared_ptr<detail::Shared<T>> shared, std::uint64_t seen) : shared_(std::move(shared)), seen_(seen) {}
  std::shared_ptr<detail::Shared<T>> shared_;
  std::uint64_t seen_;
};

template <class T>
class Sender {
 public:
  explicit Sender(T initial) : shared_(std::make_shared<detail::Shared<T>>(std::move(initial))) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&&) = delete;
  ~Sender() {
    if (!shared_) return;
    std::lock_guard guard(shared_->lock);
    shared_->closed = true;
    shared_->receivers.wake_all();
  }

  void send(T value) const {
    // The old value dies after the lock is released (declared first).
    T old = std::move(value);
    std::lock_guard guard(shared_->lock);
    std::swap(old, shared_->value);
    ++shared_->version;
    shared_->receivers.wake_all();
  }

  // A new receiver; the value current now counts as seen.
  Receiver<T> subscribe() const {
    std::lock_guard guard(shared_->lock);
    return Receiver<T>(shared_, shared_->version);
  }

  T borrow() const {
    std::lock_guard guard(shared_->lock);
    return shared_->value;
  }

 private:
  std::shared_ptr<detail::Shared<T>> shared_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel(T initial) {
  Sender<T> sender(std::move(initial));
  auto receiver = sender.subscribe();
  return {std::move(sender), std::move(receiver)};
}

}  // namespace runtime::watch
