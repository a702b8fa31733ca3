#pragma once

#include <cstdint>
#include <optional>

#include "runtime/watch.hpp"

// What the service monitor watches: the generation of the owner session it
// is to watch, or none, and the process-wide ownership counter beside it.
// Arm and disarm both move the counter on, so a holder of an older
// generation can tell that it is stale; the monitor's recovery claims its
// generation with one compare-and-swap.
//
//   service::notify_state_changed();          // arm after a start
//   auto watch = MonitorTrigger::global().subscribe();
namespace service {

class MonitorTrigger {
 public:
  static MonitorTrigger& global();

  // Moves the counter on and publishes it as the generation to watch.
  std::uint64_t arm();
  // Moves the counter on and publishes none.
  void disarm();
  std::uint64_t counter() const { return counter_.load(); }
  // From `generation` to `generation + 1`; false when the counter moved.
  bool claim(std::uint64_t generation);
  runtime::watch::Receiver<std::optional<std::uint64_t>> subscribe() const { return sender_.subscribe(); }
  std::optional<std::uint64_t> current() const { return sender_.borrow(); }

 private:
  MonitorTrigger() : sender_(std::nullopt) {}
  std::atomic<std::uint64_t> counter_{0};
  runtime::watch::Sender<std::optional<std::uint64_t>> sender_;
};

// Arms the trigger after a change of ownership.
void notify_state_changed();
// The ownership counter, read without a lock.
std::uint64_t owner_generation();

}  // namespace service
