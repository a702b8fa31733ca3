#include "core/notify/announce.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/notify/handle.hpp"
#include "core/notify/testing/event_recorder.hpp"
#include "core/notify/handle.hpp"
#include "core/notify/testing/event_recorder.hpp"
#include "error/testing/result_assertions.hpp"
#include "runtime/runtime.hpp"

namespace {

using handle::testing::EventRecorder;

TEST(AnnounceTest, ABurstOfRequestsGivesOneEventPerKind) {
  auto rt = runtime::Runtime::build(runtime::RuntimeOptions{2});
  QN_ASSERT_OK(rt);
  EventRecorder recorder;
  rt->handle().block_on([]() -> runtime::Task<void> {
    announce::request_refresh(announce::RefreshKind::KestrinConfig);
    announce::request_refresh(announce::RefreshKind::ClashConfig);
    announce::request_refresh(announce::RefreshKind::KestrinConfig);
    co_return;
  });
  EXPECT_EQ(recorder.wait_for(2),
            (std::vector<std::string>{"kestrin://refresh-kestrin-config", "kestrin://refresh-clash-config"}));

  rt->handle().block_on([]() -> runtime::Task<void> {
    announce::request_refresh(announce::RefreshKind::ProxyConfig);
    co_return;
  });
  EXPECT_EQ(recorder.wait_for(3).back(), "kestrin://refresh-proxy-config");
}

TEST(AnnounceTest, EventsAreDroppedWhileExiting) {
  EventRecorder recorder;
  handle::Handle::global().set_exiting(true);
  handle::Handle::global().emit_event(handle::RefreshProfiles{});
  handle::Handle::global().set_exiting(false);
  handle::Handle::global().emit_event(handle::NoticeMessage{"set_config::ok", "saved"});
  EXPECT_EQ(recorder.wait_for(1), std::vector<std::string>{"kestrin://notice-message"});
}

}  // namespace
