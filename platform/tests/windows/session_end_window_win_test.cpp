// The session window as Windows talks to it: found among the top-level
// windows, it lets the session end and runs the end's work inside
// WM_ENDSESSION. (Wine has no ShutdownBlockReasonQuery to read the block
// reason back with.)
#include <windows.h>

#include <future>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/windows/session_end_window.hpp"

namespace platform::windows_impl {
namespace {

constexpr wchar_t kReason[] = L"Stopping the core";

// What the end's work saw while it ran.
struct EndSeen {
  int runs = 0;
  bool on_window_thread = false;
};

// A thread with the window and a message loop, as the window loop is.
class SessionThread {
 public:
  SessionThread() {
    std::promise<bool> opened;
    std::future<bool> ready = opened.get_future();
    thread_ = std::thread([this, &opened] {
      auto made = SessionEndWindow::open(kReason, [this] {
        ++seen_.runs;
        seen_.on_window_thread = ::GetCurrentThreadId() == id_;
      });
      if (!made.ok()) {
        failure_ = fmt::format("{:#}", made.error());
        opened.set_value(false);
        return;
      }
      window_ = std::move(*made);
      id_ = ::GetCurrentThreadId();
      opened.set_value(true);
      MSG message;
      while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
      window_.reset();
    });
    ok_ = ready.get();
  }
  ~SessionThread() {
    if (ok_) ::PostThreadMessageW(id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  bool ok() const { return ok_; }
  const std::string& failure() const { return failure_; }
  // Read after a sent message returned, which the window's thread finished.
  const EndSeen& seen() const { return seen_; }
  HWND window() const { return window_->window(); }

 private:
  std::thread thread_;
  std::unique_ptr<SessionEndWindow> window_;
  DWORD id_ = 0;
  bool ok_ = false;
  std::string failure_;
  EndSeen seen_;
};

TEST(SessionEndWindowWinTest, TheEndOfTheSessionRunsTheWorkInsideItsMessage) {
  SessionThread session;
  ASSERT_TRUE(session.ok()) << session.failure();
  // Only top-level windows are found this way: a message-only one is not.
  HWND found = ::FindWindowW(kSessionEndWindowClass, nullptr);
  ASSERT_EQ(found, session.window());
  EXPECT_FALSE(::IsWindowVisible(found));

  EXPECT_EQ(::SendMessageW(found, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  EXPECT_EQ(session.seen().runs, 0) << "asking is not ending";
  ::SendMessageW(found, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
  EXPECT_EQ(session.seen().runs, 0) << "a session that goes on is no end";

  ::SendMessageW(found, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_EQ(session.seen().runs, 1) << "the work is done before the message is answered";
  EXPECT_TRUE(session.seen().on_window_thread);
  EXPECT_TRUE(::IsWindow(found)) << "the window stays until its watch ends";
}

}  // namespace
}  // namespace platform::windows_impl
