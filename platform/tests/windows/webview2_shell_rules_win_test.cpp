// The window's answers to its webview's troubles and to the host window's
// messages, decided beside the COM glue that meets them.
#include <windows.h>

#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/windows/loop_release.hpp"
#include "platform/windows/ui_loop.hpp"
#include "platform/windows/webview2_faults.hpp"
#include "platform/windows/webview2_host_rules.hpp"
#include "platform/windows/webview2_page_queue.hpp"
#include "platform/windows/webview2_runtime.hpp"

namespace platform::webview2 {
namespace {

// The table pairs each kind with an action and a reason text, and both are compared. Kind 42
// stands for a number outside the named constants: it takes the same path as the unknown kind 9,
// logged with its number put into the text.
TEST(PlatformWebView2ShellRulesTest, EachProcessFailureKindHasItsResponse) {
  struct Case {
    std::int32_t kind;
    ProcessFailureAction action;
    // A predicate without its subject, which the caller puts in front, as in "the page's process
    // is not responding". It is empty where the action is Nothing.
    std::string reason;
  };
  const Case cases[] = {
      {kBrowserProcessExited, ProcessFailureAction::RecreateWebview, "ended with the webview's browser process"},
      {kRenderProcessExited, ProcessFailureAction::ReloadPage, "exited"},
      {kRenderProcessUnresponsive, ProcessFailureAction::LogOnly, "is not responding"},
      {kFrameRenderProcessExited, ProcessFailureAction::LogOnly, "of a frame exited"},
      {kUtilityProcessExited, ProcessFailureAction::Nothing, ""},
      {kSandboxHelperProcessExited, ProcessFailureAction::Nothing, ""},
      {kGpuProcessExited, ProcessFailureAction::Nothing, ""},
      {kPpapiPluginProcessExited, ProcessFailureAction::Nothing, ""},
      {kPpapiBrokerProcessExited, ProcessFailureAction::Nothing, ""},
      {kUnknownProcessExited, ProcessFailureAction::LogOnly, "reported the end of a process of kind 9"},
      {42, ProcessFailureAction::LogOnly, "reported the end of a process of kind 42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ProcessFailureResponse response = process_failure_response(c.kind);
    EXPECT_EQ(response.action, c.action);
    EXPECT_EQ(response.reason, c.reason);
  }
}

// Success wins over whatever error code comes with it, so the first case yields nothing. A
// cancelled load is silent too, because a newer navigation took its place. A code without a text
// of its own, such as 99, reads like the unknown error.
TEST(PlatformWebView2ShellRulesTest, AFailedNavigationIsReportedUnlessAnotherOvertookIt) {
  EXPECT_EQ(navigation_failure(true, kWebErrorUnknown), std::nullopt);
  EXPECT_EQ(navigation_failure(false, kWebErrorOperationCanceled), std::nullopt);
  EXPECT_EQ(navigation_failure(false, 6), "the app's page could not be loaded: server unreachable");
  EXPECT_EQ(navigation_failure(false, kWebErrorUnknown), "the app's page could not be loaded: unknown error");
  EXPECT_EQ(navigation_failure(false, 99), "the app's page could not be loaded: unknown error");
}

// Stands in for the real page as the queue's template argument and records what reached it, in
// order.
struct Page {
  std::string name;
  std::vector<std::string> got;
};

TEST(PlatformWebView2ShellRulesTest, PageWorkWaitsForTheAppsPageAndKeepsItsOrder) {
  PageWorkQueue<Page> queue;
  Page blank{"about:blank", {}};
  Page app{"app", {}};
  // The inner lambda copies `text`, since the work may run long after this helper's parameter is
  // gone.
  auto work = [&](std::string text) { return [text](Page* page) { page->got.push_back(text); }; };
  queue.add(work("first"));
  queue.add(work("second"));
  EXPECT_EQ(queue.held(), 2u);
  EXPECT_TRUE(blank.got.empty());

  // Work the held work adds runs after the rest, not before it.
  queue.add([&](Page* page) {
    page->got.push_back("third");
    // Added while open() is still working through the held items: "fourth" is already waiting by
    // then, so "fifth" lands behind it.
    queue.add(work("fifth"));
  });
  queue.add(work("fourth"));
  queue.open(&app);
  EXPECT_EQ(app.got, (std::vector<std::string>{"first", "second", "third", "fourth", "fifth"}));
  // With the queue open, add() runs the work before it returns, so the next line can check it
  // without waiting.
  queue.add(work("at once"));
  EXPECT_EQ(app.got.back(), "at once");

  // A new navigation holds work again until its page has loaded.
  queue.close();
  queue.add(work("after reload"));
  EXPECT_EQ(app.got.back(), "at once");
  queue.open(&app);
  EXPECT_EQ(app.got.back(), "after reload");

  queue.close();
  queue.add(work("dropped"));
  // Without clear(), the open() below would deliver "dropped" and the last entry would change.
  queue.clear();
  queue.open(&app);
  EXPECT_EQ(app.got.back(), "after reload");
}

TEST(PlatformWebView2ShellRulesTest, ActivationMovesTheFocusIntoTheWebview) {
  EXPECT_TRUE(activation_moves_focus(MAKEWPARAM(WA_ACTIVE, 0)));
  EXPECT_TRUE(activation_moves_focus(MAKEWPARAM(WA_CLICKACTIVE, 0)));
  // The low word carries the activation state and the high word the minimized flag. Here the whole
  // value is 0x00010001, so comparing it undivided with WA_ACTIVE would miss this activation.
  EXPECT_TRUE(activation_moves_focus(MAKEWPARAM(WA_ACTIVE, 1)));
  EXPECT_FALSE(activation_moves_focus(MAKEWPARAM(WA_INACTIVE, 0)));
}

TEST(PlatformWebView2ShellRulesTest, TheRasterizationScaleIsTheDpiOver96) {
  EXPECT_DOUBLE_EQ(rasterization_scale(96), 1.0);
  EXPECT_DOUBLE_EQ(rasterization_scale(120), 1.25);
  EXPECT_DOUBLE_EQ(rasterization_scale(144), 1.5);
  EXPECT_DOUBLE_EQ(rasterization_scale(192), 2.0);
}

TEST(PlatformWebView2ShellRulesTest, RuntimesOlderThanTheCustomSchemesAreRefused) {
  struct Case {
    std::string version;
    std::string failure;  // empty: taken
  };
  // The lowest accepted version is itself accepted, and text after a space is ignored. Parts
  // compare as numbers: as text, "86" would sort after "110" and the old runtime would pass.
  const Case cases[] = {
      {"110.0.1587.40", ""},
      {"123.0.2420.47", ""},
      {"110.0.1587.41 beta", ""},
      {"109.0.1518.78", "runtime 109.0.1518.78 is older than 110.0.1587.40"},
      {"110.0.1587.39", "runtime 110.0.1587.39 is older than 110.0.1587.40"},
      {"86.0.616.0", "runtime 86.0.616.0 is older than 110.0.1587.40"},
      {"", "the runtime's version \"\" is not one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Status checked = check_runtime_version(c.version);
    if (c.failure.empty()) {
      QN_EXPECT_OK(checked);
      continue;
    }
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(fmt::format("{:#}", checked.error()), c.failure);
  }
}

// Where the last reference of a handler object of ours was dropped: its
// body goes with it.
struct ReleaseMark {
  // Not owned: the promise lives in the test's frame and has to outlast the mark.
  std::promise<DWORD>* thread;
  // A promise takes one value only, so exactly one mark may be destroyed per promise; the test
  // shares it through a shared_ptr instead of copying it.
  ~ReleaseMark() { thread->set_value(::GetCurrentThreadId()); }
};

TEST(PlatformWebView2ShellRulesTest, AReferenceLetGoOffTheLoopIsReleasedOnIt) {
  std::promise<DWORD> loop_thread;
  std::promise<DWORD> released_on;
  std::thread loop([&] {
    if (!ui::open()) {
      // Zero is never a valid thread id, so it can tell the waiting test that the loop failed to
      // open.
      loop_thread.set_value(0);
      return;
    }
    loop_thread.set_value(::GetCurrentThreadId());
    ui::run();
  });
  DWORD loop_id = loop_thread.get_future().get();
  ASSERT_NE(loop_id, 0u) << "the loop did not open";
  std::optional<Com<ICoreWebView2ExecuteScriptCompletedHandler>> object;
  ui::invoke([&] {
    // This local pointer ends with the invoked body, which leaves the handler's captured copy as
    // the last one. The mark therefore dies exactly when the handler does.
    auto mark = std::make_shared<ReleaseMark>(&released_on);
    object = Callback<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>::make(
        kIidExecuteScriptCompletedHandler, [mark](HRESULT, LPCWSTR) { return S_OK; });
  });
  // If both ran on one thread, the final comparison would hold without proving anything.
  ASSERT_NE(::GetCurrentThreadId(), loop_id);
  // Moved rather than copied, as a reference kept in `object` would hold the handler alive through
  // the wait below.
  release_on_loop(std::move(*object));
  std::future<DWORD> released = released_on.get_future();
  // The release happens on another thread, so the wait is bounded: a reference that is never
  // dropped fails the test instead of hanging it.
  ASSERT_EQ(released.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  EXPECT_EQ(released.get(), loop_id);
  // The loop thread stays inside run() until told to quit, so join() has to come second.
  ui::quit();
  loop.join();
}

}  // namespace
}  // namespace platform::webview2
