#pragma once

#include <functional>
#include <memory>

namespace platform {

// What asks the process to end from outside: a quit (SIGTERM and SIGINT;
// Ctrl+C and Ctrl+Break of the console on Windows) or the end of the
// session, which nobody can refuse (SIGHUP, the hang-up of the terminal; the
// console's closing, the user's logoff or the system's shutdown on Windows).
enum class Termination { Quit, SessionEnd };

// Keeps the termination signals from every thread but the watch's: called
// first in main, before any thread starts, as threads take the mask of the
// thread that starts them. Windows has no such mask and does nothing.
void block_termination_signals();

// Hands each termination request to `on_request`, on a thread of its own,
// from construction until destruction. One watch at a time.
//   platform::TerminationWatch watch([&](platform::Termination t) { queue.push(t); });
class TerminationWatch {
 public:
  explicit TerminationWatch(std::function<void(Termination)> on_request);
  ~TerminationWatch();
  TerminationWatch(const TerminationWatch&) = delete;
  TerminationWatch& operator=(const TerminationWatch&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
