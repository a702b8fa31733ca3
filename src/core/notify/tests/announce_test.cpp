/*
 * Checks how refresh requests are gathered into events and how the global handle treats events
 * while the application exits. Requests and emits go in through process-wide functions, and an
 * EventRecorder created beforehand collects the event names that come out. Both tests compare the
 * recorder's whole list, so order and number of events count as well as their names.
 */
#include "core/notify/announce.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/notify/handle.hpp"
#include "core/notify/testing/event_recorder.hpp"
#include "core/notify/handle.hpp"
#include "core/notify/testing/event_recorder.hpp"
#include "error/testing/result_assertions.hpp"
#include "runtime/runtime.hpp"

namespace {

using handle::testing::EventRecorder;

TEST(AnnounceTest, ABurstGivesOneEventPerKindInFirstRequestOrderAfterTwentyMilliseconds) {
  auto rt = runtime::Runtime::build(runtime::RuntimeOptions{2});
  QN_ASSERT_OK(rt);
  EventRecorder recorder;
  // Taken before the first request, so the time measured below covers the whole window and a slow
  // machine can only lengthen it.
  const auto asked = std::chrono::steady_clock::now();
  rt->handle().block_on([]() -> runtime::Task<void> {
    announce::request_refresh(announce::RefreshKind::ClashConfig);
    announce::request_refresh(announce::RefreshKind::ProxyConfig);
    // The repeat of ClashConfig must neither add a third event nor move the kind behind
    // ProxyConfig.
    announce::request_refresh(announce::RefreshKind::ClashConfig);
    co_return;
  });
  EXPECT_EQ(recorder.wait_for(2),
            (std::vector<std::string>{"kestrin://refresh-clash-config", "kestrin://refresh-proxy-config"}));
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(20));
  // Nothing else of that burst follows.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(recorder.wait_for(2).size(), 2u);

  // A request after the flush starts a window of its own.
  rt->handle().block_on([]() -> runtime::Task<void> {
    announce::request_refresh(announce::RefreshKind::ClashConfig);
    co_return;
  });
  // The recorder's list is cumulative: the first two names belong to the earlier burst, the third
  // to this request.
  EXPECT_EQ(recorder.wait_for(3),
            (std::vector<std::string>{"kestrin://refresh-clash-config", "kestrin://refresh-proxy-config",
                                      "kestrin://refresh-clash-config"}));
}

TEST(AnnounceTest, EventsAreDroppedWhileExiting) {
  EventRecorder recorder;
  handle::Handle::global().set_exiting(true);
  handle::Handle::global().emit_event(handle::RefreshProfiles{});
  // The flag sits in the global handle, so leaving it set would affect later tests in this
  // process. The notice that follows shows that delivery works again and that the earlier event
  // was dropped, not held back.
  handle::Handle::global().set_exiting(false);
  handle::Handle::global().emit_event(handle::NoticeMessage{"set_config::ok", "saved"});
  EXPECT_EQ(recorder.wait_for(1), std::vector<std::string>{"kestrin://notice-message"});
}

}  // namespace
