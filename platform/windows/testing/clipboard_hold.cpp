#include "platform/testing/clipboard_hold.hpp"

#include <windows.h>

#include <future>
#include <thread>

#include "platform/windows/win_error.hpp"

namespace platform::testing {
namespace {

// The clipboard is open to a window of a thread of its own, so the program's
// other threads are refused it (an open for no window is taken as the same
// owner as another open for none).
class OpenToAWindow final : public ClipboardHold {
 public:
  Status start() {
    std::promise<Status> opened;
    std::future<Status> result = opened.get_future();
    thread_ = std::thread([this, &opened] { hold(opened); });
    Status status = result.get();
    if (!status.ok()) thread_.join();
    return status;
  }
  ~OpenToAWindow() override {
    if (!thread_.joinable()) return;
    release_.set_value();
    thread_.join();
  }

 private:
  void hold(std::promise<Status>& opened) {
    HWND window = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!window) return opened.set_value(windows_impl::last_error("failed to create the clipboard's window"));
    if (!::OpenClipboard(window)) {
      Status failed = windows_impl::last_error("failed to open the clipboard");
      ::DestroyWindow(window);
      return opened.set_value(std::move(failed));
    }
    std::future<void> released = release_.get_future();
    opened.set_value(Status{});
    released.wait();
    ::CloseClipboard();
    ::DestroyWindow(window);
  }

  std::thread thread_;
  std::promise<void> release_;
};

}  // namespace

Result<std::unique_ptr<ClipboardHold>> ClipboardHold::take() {
  auto hold = std::make_unique<OpenToAWindow>();
  Status started = hold->start();
  if (!started.ok()) return std::move(started).error();
  return std::unique_ptr<ClipboardHold>(std::move(hold));
}

}  // namespace platform::testing
