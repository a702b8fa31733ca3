#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "error/result.hpp"
#include "runtime/channel_error.hpp"
#include "runtime/detail/wait_queue.hpp"
#include "runtime/task.hpp"

// One value from one sender to one receiver. A sender dropped without
// sending releases the receiver with closed_error().
namespace runtime::oneshot {

namespace detail {
template <class T>
struct Shared {
  std::mutex lock;
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;
  runtime::detail::WaitQueue receiver;
};
}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&&) = delete;
  ~Sender() { close(); }

  // Fails with closed_error() (dropping the value) when the receiver is gone.
  Status send(T value) && {
    auto shared = std::move(shared_);
    std::lock_guard guard(shared->lock);
    shared->sender_gone = true;
    if (shared->receiver_gone) return closed_error();
    shared->value.emplace(std::move(value));
    shared->receiver.wake_one();
    return {};
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Sender(std::shared_ptr<detail::Shared<T>> shared) : shared_(std::move(shared)) {}
  void close() {
    if (!shared_) return;
    std::lock_guard guard(shared_->lock);
    shared_->sender_gone = true;
    shared_->receiver.wake_one();
  }
  std::shared_ptr<detail::Shared<T>> shared_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) = delete;
  ~Receiver() {
    if (!shared_) return;
    std::lock_guard guard(shared_->lock);
    shared_->receiver_gone = true;
  }

  // The value, or closed_error() when the sender went without sending.
  // Cancel-safe: a value not yet returned stays for the next call.
  Task<Result<T>> receive() {
    auto shared = shared_;
    co_await runtime::detail::wait_until(shared->lock, shared->receiver,
                                         [&shared] { return shared->value.has_value() || shared->sender_gone; });
    std::lock_guard guard(shared->lock);
    if (!shared->value) co_return closed_error();
    T value = std::move(*shared->value);
    shared->value.reset();
    co_return value;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Receiver(std::shared_ptr<detail::Shared<T>> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<detail::Shared<T>> shared_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto shared = std::make_shared<detail::Shared<T>>();
  return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace runtime::oneshot
