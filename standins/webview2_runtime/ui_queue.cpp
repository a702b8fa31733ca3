/*
 * Moves work between threads by pairing a locked deque with a message to a hidden window. A post
 * stores the function and then wakes the window's thread, whose message loop calls the window
 * procedure; that finds the queue through the window's user data and drains it. The making thread
 * has to keep pumping messages, or posted work stays in the deque.
 */
#include "webview2_runtime/ui_queue.hpp"

namespace webview2_standin {
namespace {

constexpr UINT kRun = WM_APP + 0x57;
constexpr wchar_t kClass[] = L"QuenorWebView2StandinQueue";

}  // namespace

std::shared_ptr<UiQueue> UiQueue::make() {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &UiQueue::window_proc;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = kClass;
    return ::RegisterClassExW(&window_class) != 0;
  }();
  if (!registered) return nullptr;
  auto queue = std::shared_ptr<UiQueue>(new UiQueue);
  queue->thread_ = ::GetCurrentThreadId();
  queue->window_ =
      ::CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (!queue->window_) return nullptr;
  ::SetWindowLongPtrW(queue->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(queue.get()));
  return queue;
}

UiQueue::~UiQueue() {
  std::lock_guard guard(lock_);
  if (!window_) return;
  ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  // Only its own thread may destroy the window; elsewhere it goes with the thread.
  if (::GetCurrentThreadId() == thread_) ::DestroyWindow(window_);
  window_ = nullptr;
}

bool UiQueue::post(std::function<void()> work) {
  std::lock_guard guard(lock_);
  if (!window_) return false;
  work_.push_back(std::move(work));
  return ::PostMessageW(window_, kRun, 0, 0) != FALSE;
}

void UiQueue::run() {
  for (;;) {
    std::function<void()> work;
    {
      // Locked only while one item is taken out, so the work can itself post without deadlocking.
      // One message drains the deque: after three posts the first may run all three, and the later
      // two then find it empty.
      std::lock_guard guard(lock_);
      if (work_.empty()) return;
      work = std::move(work_.front());
      work_.pop_front();
    }
    work();
  }
}

LRESULT CALLBACK UiQueue::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != kRun) return ::DefWindowProcW(window, message, wparam, lparam);
  auto* queue = reinterpret_cast<UiQueue*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // Null once the destructor has cleared the user data, so a late message is dropped.
  if (!queue) return 0;
  // The work may drop the last holder of the queue.
  std::shared_ptr<UiQueue> keep = queue->weak_from_this().lock();
  if (keep) keep->run();
  return 0;
}

}  // namespace webview2_standin
