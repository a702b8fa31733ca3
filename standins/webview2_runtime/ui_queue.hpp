#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Work for the thread that made the queue, run by its message loop: the
// DevTools worker posts every reply and event here, so the client's
// handlers run where WebView2 runs them.
//   auto queue = UiQueue::make();            // on the environment's thread
//   queue->post([] { handler->Invoke(...); });  // from any thread
namespace webview2_standin {

class UiQueue : public std::enable_shared_from_this<UiQueue> {
 public:
  // A message-only window on the calling thread; null when none can be made.
  static std::shared_ptr<UiQueue> make();
  ~UiQueue();

  // False once the queue is closed.
  bool post(std::function<void()> work);
  DWORD thread() const { return thread_; }

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void run();

  HWND window_ = nullptr;
  DWORD thread_ = 0;
  std::mutex lock_;
  std::deque<std::function<void()>> work_;
};

}  // namespace webview2_standin
