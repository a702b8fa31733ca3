// The termination watch of a windowed program: the end of the session comes
// to a hidden top-level window of the watch, whose answer waits until the
// watch ends, as the process may be ended once it is answered.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>

#include <gtest/gtest.h>

#include "platform/termination_watch.hpp"
#include "platform/windows/session_end_window.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;
// The other thread may be slow to run on a loaded machine.
constexpr auto kLimit = 60s;

struct Heard {
  std::mutex lock;
  std::condition_variable changed;
  std::optional<Termination> kind;
};

TEST(TerminationWatchWinTest, TheEndOfTheSessionIsHeardByAHiddenWindowThatAnswersWhenTheWatchEnds) {
  Heard heard;
  std::optional<TerminationWatch> watch;
  watch.emplace([&](Termination kind) {
    std::lock_guard guard(heard.lock);
    heard.kind = kind;
    heard.changed.notify_all();
  });
  HWND window = ::FindWindowW(windows_impl::kSessionEndWindowClass, nullptr);
  ASSERT_NE(window, nullptr) << "no top-level window of the watch";
  EXPECT_FALSE(::IsWindowVisible(window));
  EXPECT_EQ(::SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);

  std::future<LRESULT> answered = std::async(
      std::launch::async, [window] { return ::SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF); });
  {
    std::unique_lock guard(heard.lock);
    ASSERT_TRUE(heard.changed.wait_for(guard, kLimit, [&] { return heard.kind.has_value(); }));
    EXPECT_EQ(*heard.kind, Termination::SessionEnd);
  }
  EXPECT_EQ(answered.wait_for(0s), std::future_status::timeout) << "answered before the exit was done";
  watch.reset();
  ASSERT_EQ(answered.wait_for(kLimit), std::future_status::ready);
  EXPECT_EQ(answered.get(), 0);
  EXPECT_EQ(::FindWindowW(windows_impl::kSessionEndWindowClass, nullptr), nullptr) << "the window outlived its watch";
}

}  // namespace
}  // namespace platform
