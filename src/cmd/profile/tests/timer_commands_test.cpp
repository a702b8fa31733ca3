// The profile commands keep the process's update timer in step: a patch of a
// profile's update settings and a deletion refresh it, and
// get_next_update_time answers from it. The timer's scheduler lives on the
// runtime that first used it, so this binary holds one test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "cmd/profile/tests/profile_ops_fixture.hpp"

namespace cmd {
namespace {

constexpr std::uint64_t kUpdated = 1'700'000'000;

class TimerCommandsTest : public cmd_testing::ProfileOpsTest {
 protected:
  std::size_t timer_events() {
    const auto all = recorded_events();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), R"(kestrin://timer-updated "B")"));
  }
};

TEST_F(TimerCommandsTest, PatchAndDeleteRefreshTheTimerThatAnswersTheNextUpdateTime) {
  IProfiles list;
  list.current = TriStr("A");
  PrfItem b = item("B", "remote", "B.yaml");
  b.url = TriStr("http://127.0.0.1:1/sub");
  b.updated = kUpdated;
  b.option.emplace();
  b.option->update_interval = 60;
  list.items = {item("A", "local", "A.yaml"), b};
  use_profiles(list, {{"A.yaml", cmd_testing::kAccepted}, {"B.yaml", cmd_testing::kAccepted}});

  EXPECT_EQ(invoke("get_next_update_time", R"({"uid":"B"})"), ipc_testing::resolved("null"));

  EXPECT_EQ(invoke("patch_profile", R"({"index":"B","profile":{"option":{"update_interval":120}}})"),
            ipc_testing::resolved("null"));
  ASSERT_TRUE(eventually([&] { return timer_events() == 1; }));
  EXPECT_EQ(invoke("get_next_update_time", R"({"uid":"B"})"),
            ipc_testing::resolved(std::to_string(kUpdated + 120 * 60)));

  EXPECT_EQ(invoke("patch_profile", R"({"index":"B","profile":{"option":{"update_interval":120,"user_agent":"x"}}})"),
            ipc_testing::resolved("null"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(timer_events(), 1u) << "neither the interval nor allow_auto_update changed";

  EXPECT_EQ(invoke("delete_profile", R"({"index":"B"})"), ipc_testing::resolved("null"));
  EXPECT_EQ(invoke("get_next_update_time", R"({"uid":"B"})"), ipc_testing::resolved("null"));
}

}  // namespace
}  // namespace cmd
