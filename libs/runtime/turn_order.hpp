#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "runtime/oneshot.hpp"
#include "runtime/task.hpp"

// Lets tasks started in any order do one step in the order their turns were
// taken: turns are taken where the order is known (the thread that received
// the calls), and each task waits for its turn before the step and passes it
// on once the step is done.
//
//   runtime::Turn turn = order.take();              // in arrival order
//   spawn(...: co_await turn.wait(); auto guard = co_await mutex.lock(); turn.pass(); ...);
namespace runtime {

namespace detail {
struct TurnState {
  std::mutex lock;
  std::uint64_t taken = 0;
  std::uint64_t current = 0;             // every turn below it was passed on
  std::set<std::uint64_t> passed_ahead;  // passed on before their own turn came
  std::map<std::uint64_t, oneshot::Sender<bool>> waiting;
};
}  // namespace detail

// One place in a TurnOrder. Dropping it passes it on; an empty Turn (default
// made) waits for nobody.
class Turn {
 public:
  Turn() = default;
  Turn(Turn&& other) noexcept : state_(std::move(other.state_)), number_(other.number_) {}
  Turn& operator=(Turn&& other) noexcept;
  ~Turn() { pass(); }

  // Returns once every earlier turn of its order was passed on.
  Task<void> wait();
  // Lets the next turn go once the earlier ones have; repeated, nothing.
  void pass();

 private:
  friend class TurnOrder;
  Turn(std::shared_ptr<detail::TurnState> state, std::uint64_t number) : state_(std::move(state)), number_(number) {}
  std::shared_ptr<detail::TurnState> state_;  // null once passed on
  std::uint64_t number_ = 0;
};

class TurnOrder {
 public:
  // The next turn: it comes after every turn taken before it.
  Turn take();

 private:
  std::shared_ptr<detail::TurnState> state_ = std::make_shared<detail::TurnState>();
};

}  // namespace runtime
