#include "platform/termination_watch.hpp"

#include <windows.h>

#include <future>
#include <mutex>
#include <thread>

#include "platform/windows/session_end_window.hpp"

namespace platform {
namespace {

// How long a session-end handler keeps the process alive for its own end:
// past its handler's return the system ends the process at once.
constexpr DWORD kSessionEndGrace = 10'000;
constexpr wchar_t kSessionEndReason[] = L"Stopping the core and restoring the system proxy";

std::mutex watch_lock;
const std::function<void(Termination)>* current_handler = nullptr;

// Set when the watch ends; a session-end handler waits for it. One for the
// process, as a handler may still wait on it after its watch has gone.
HANDLE watch_ended() {
  static HANDLE ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return ended;
}

// Hands the request to the watch's handler; at the end of the session the
// process is kept until the watch ends, which is when the exit is done.
bool hear(Termination kind) {
  {
    std::lock_guard guard(watch_lock);
    if (current_handler == nullptr) return false;
    (*current_handler)(kind);
  }
  if (kind == Termination::SessionEnd) ::WaitForSingleObject(watch_ended(), kSessionEndGrace);
  return true;
}

Termination kind_of(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? Termination::Quit : Termination::SessionEnd;
}

// Runs on a thread the system starts for each console event.
BOOL WINAPI on_console_event(DWORD event) { return hear(kind_of(event)) ? TRUE : FALSE; }

}  // namespace

// A windowed program gets no console events: the end of the session comes
// as WM_ENDSESSION to its top-level windows, so a hidden one on a thread of
// its own hears it for as long as the watch lives.
struct TerminationWatch::State {
  std::function<void(Termination)> on_request;
  std::thread session_thread;
  DWORD session_thread_id = 0;
};

namespace {

// Hands back the thread's id once its queue takes the watch's quit, or 0
// when no window could be made: then only console events are heard.
void watch_session(std::promise<DWORD>& opened) {
  auto window = windows_impl::SessionEndWindow::open(kSessionEndReason, [] { hear(Termination::SessionEnd); });
  if (!window.ok()) {
    opened.set_value(0);
    return;
  }
  MSG message;
  ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
  opened.set_value(::GetCurrentThreadId());
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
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
  std::promise<DWORD> opened;
  std::future<DWORD> ready = opened.get_future();
  state_->session_thread = std::thread([&opened] { watch_session(opened); });
  state_->session_thread_id = ready.get();
}

TerminationWatch::~TerminationWatch() {
  ::SetConsoleCtrlHandler(on_console_event, FALSE);
  {
    std::lock_guard guard(watch_lock);
    current_handler = nullptr;
  }
  // First lets a session end that waits inside its message return.
  ::SetEvent(watch_ended());
  if (state_->session_thread_id != 0) ::PostThreadMessageW(state_->session_thread_id, WM_QUIT, 0, 0);
  state_->session_thread.join();
}

}  // namespace platform
