#include "platform/termination_watch.hpp"

#include <windows.h>

#include <mutex>

namespace platform {

struct TerminationWatch::State {
  std::function<void(Termination)> on_request;
};

namespace {

std::mutex watch_lock;
const std::function<void(Termination)>* current_handler = nullptr;

// How long a session-end handler keeps the process alive for its own end:
// past its handler's return the system ends the process at once.
constexpr DWORD kSessionEndGrace = 10'000;

// Set when the watch ends; a session-end handler waits for it. One for the
// process, as a handler may still wait on it after its watch has gone.
HANDLE watch_ended() {
  static HANDLE ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return ended;
}

Termination kind_of(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? Termination::Quit : Termination::SessionEnd;
}

// Runs on a thread the system starts for each console event.
BOOL WINAPI on_console_event(DWORD event) {
  {
    std::lock_guard guard(watch_lock);
    if (current_handler == nullptr) return FALSE;
    (*current_handler)(kind_of(event));
  }
  if (kind_of(event) == Termination::SessionEnd) ::WaitForSingleObject(watch_ended(), kSessionEndGrace);
  return TRUE;
}

}  // namespace

void block_termination_signals() {}

TerminationWatch::TerminationWatch(std::function<void(Termination)> on_request) : state_(std::make_unique<State>()) {
  state_->on_request = std::move(on_request);
  ::ResetEvent(watch_ended());
  {
    std::lock_guard guard(watch_lock);
    current_handler = &state_->on_request;
  }
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

TerminationWatch::~TerminationWatch() {
  ::SetConsoleCtrlHandler(on_console_event, FALSE);
  {
    std::lock_guard guard(watch_lock);
    current_handler = nullptr;
  }
  ::SetEvent(watch_ended());
}

}  // namespace platform
