#include "runtime/turn_order.hpp"

#include <optional>
#include <utility>

namespace runtime {

Turn& Turn::operator=(Turn&& other) noexcept {
  if (this == &other) return *this;
  pass();
  state_ = std::move(other.state_);
  number_ = other.number_;
  return *this;
}

Task<void> Turn::wait() {
  if (!state_) co_return;
  std::optional<oneshot::Receiver<bool>> go;
  {
    std::lock_guard guard(state_->lock);
    if (state_->current >= number_) co_return;
    auto [sender, receiver] = oneshot::channel<bool>();
    state_->waiting.emplace(number_, std::move(sender));
    go.emplace(std::move(receiver));
  }
  // The sender is dropped when this turn comes.
  (void)co_await go->receive();
}

void Turn::pass() {
  std::shared_ptr<detail::TurnState> state = std::move(state_);
  if (!state) return;
  std::optional<oneshot::Sender<bool>> released;
  std::lock_guard guard(state->lock);
  // A turn dropped while it waited leaves its place empty.
  state->waiting.erase(number_);
  state->passed_ahead.insert(number_);
  while (state->passed_ahead.erase(state->current) == 1) ++state->current;
  auto next = state->waiting.find(state->current);
  if (next == state->waiting.end()) return;
  released.emplace(std::move(next->second));
  state->waiting.erase(next);
}

Turn TurnOrder::take() {
  std::lock_guard guard(state_->lock);
  return Turn(state_, state_->taken++);
}

}  // namespace runtime
