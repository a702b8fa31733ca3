/*
 * Checks refresh announcements and the exit flag by listening at the process-wide event sink:
 * requests come back as recorded event names, and the test waits for a count before comparing
 * them.
 */
#include "core/notify/announce.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/handle/handle.hpp"
#include "runtime/runtime.hpp"

namespace {

// Records the names of the events the back end emits.
class EventRecorder {
 public:
  EventRecorder() {
    handle::Handle::global().set_event_sink([this](const handle::KestrinEventPayloads& event) {
      std::lock_guard guard(lock_);
      names_.emplace_back(handle::event_name(event));
      arrived_.notify_all();
    });
  }
  // The sink holds a pointer to this object, so it is removed before the members go.
  ~EventRecorder() { handle::Handle::global().set_event_sink({}); }

  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock guard(lock_);
    // Gives up after 5 s and returns what has arrived, so a missing event shows as a failed
    // comparison instead of a hang.
    arrived_.wait_for(guard, std::chrono::seconds(5), [&] { return names_.size() >= count; });
    return names_;
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<std::string> names_;
};

TEST(AnnounceTest, ABurstOfRequestsGivesOneEventPerKind) {
  auto rt = runtime::Runtime::build(runtime::RuntimeOptions{2});
  ASSERT_TRUE(rt.ok());
  EventRecorder recorder;
  rt->handle().block_on([]() -> runtime::Task<void> {
    announce::request_refresh(announce::RefreshKind::KestrinConfig);
    announce::request_refresh(announce::RefreshKind::ClashConfig);
    // Repeats the first kind within the burst and must add no event, which leaves two names in the
    // order of their first requests.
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
  // The handle is process-wide, so the flag has to be lowered again; the later notice arriving
  // alone shows that the first event was dropped, not kept back.
  handle::Handle::global().set_exiting(false);
  handle::Handle::global().emit_event(handle::NoticeMessage{"set_config::ok", "saved"});
  EXPECT_EQ(recorder.wait_for(1), std::vector<std::string>{"kestrin://notice-message"});
}

}  // namespace
