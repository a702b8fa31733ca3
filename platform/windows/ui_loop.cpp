#include "platform/windows/ui_loop.hpp"

#include <objbase.h>

#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <mutex>

#include "platform/windows/interactive_station.hpp"

namespace platform::ui {
namespace {

constexpr UINT kRunJobs = WM_APP + 1;
constexpr wchar_t kClassName[] = L"QuenorLoopWindow";

struct Loop {
  std::mutex lock;
  std::deque<std::function<void()>> jobs;
  std::map<UINT, MessageHandler> handlers;
  HWND window = nullptr;
  DWORD thread = 0;
  bool ended = false;
};

Loop& loop() {
  static Loop state;
  return state;
}

void run_jobs() {
  Loop& state = loop();
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard guard(state.lock);
      if (state.jobs.empty()) return;
      job = std::move(state.jobs.front());
      state.jobs.pop_front();
    }
    job();
  }
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunJobs) {
    run_jobs();
    return 0;
  }
  MessageHandler handler;
  {
    Loop& state = loop();
    std::lock_guard guard(state.lock);
    auto found = state.handlers.find(message);
    if (found != state.handlers.end()) handler = found->second;
  }
  LRESULT result = 0;
  if (handler && handler(message, wparam, lparam, result)) return result;
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

bool open() {
  Loop& state = loop();
  if (state.window) return true;
  // Without an interactive window station (a service) nothing can be shown.
  if (!windows_impl::interactive_station()) return false;
  HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return false;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = kClassName;
  ::RegisterClassExW(&window_class);
  HWND window = ::CreateWindowExW(0, kClassName, L"Quenor", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  window_class.hInstance, nullptr);
  if (!window) return false;
  std::lock_guard guard(state.lock);
  state.window = window;
  state.thread = ::GetCurrentThreadId();
  return true;
}

bool on_loop_thread() {
  Loop& state = loop();
  return state.thread != 0 && state.thread == ::GetCurrentThreadId();
}

bool post(std::function<void()> job) {
  Loop& state = loop();
  std::lock_guard guard(state.lock);
  if (!state.window || state.ended) return false;
  state.jobs.push_back(std::move(job));
  // One wake-up per job is harmless: each drains what is queued.
  return ::PostMessageW(state.window, kRunJobs, 0, 0) != FALSE;
}

bool invoke(std::function<void()> job) {
  if (on_loop_thread()) {
    job();
    return true;
  }
  auto done = std::make_shared<std::promise<bool>>();
  std::future<bool> ran = done->get_future();
  auto wrapped = [job = std::move(job), done]() mutable {
    job();
    done->set_value(true);
  };
  if (!post(std::move(wrapped))) return false;
  // A job the ended loop dropped breaks its promise.
  try {
    return ran.get();
  } catch (const std::future_error&) {
    return false;
  }
}

void run() {
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  Loop& state = loop();
  std::deque<std::function<void()>> refused;
  {
    std::lock_guard guard(state.lock);
    state.ended = true;
    refused.swap(state.jobs);
  }
}

void quit() {
  Loop& state = loop();
  std::lock_guard guard(state.lock);
  if (state.thread != 0) ::PostThreadMessageW(state.thread, WM_QUIT, 0, 0);
}

HWND message_window() {
  Loop& state = loop();
  std::lock_guard guard(state.lock);
  return state.window;
}

void set_message_handler(UINT message, MessageHandler handler) {
  Loop& state = loop();
  std::lock_guard guard(state.lock);
  if (handler) {
    state.handlers[message] = std::move(handler);
  } else {
    state.handlers.erase(message);
  }
}

}  // namespace platform::ui
