// patch_profiles_config against the stand-in core: the core takes the new
// profile or the previous one is current again; one switch at a time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/profile/tests/profile_ops_fixture.hpp"
#include "core/notify/testing/recording_desktop.hpp"

namespace cmd {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Starts each test with A current and B and C beside it. B's file passes the check and C's does
// not, so the choice of target decides whether a switch succeeds.
class SwitchProfileTest : public cmd_testing::ProfileOpsTest {
 protected:
  void TearDown() override {
    // The desktop is set process-wide, so a recorder installed by one test must not stay for the
    // next.
    handle::Handle::global().set_desktop(nullptr);
    ProfileOpsTest::TearDown();
  }
  void SetUp() override {
    ProfileOpsTest::SetUp();
    IProfiles list;
    list.current = TriStr("A");
    list.items = {item("A", "local", "A.yaml"), item("B", "local", "B.yaml"), item("C", "local", "C.yaml")};
    use_profiles(
        list,
        {{"A.yaml", cmd_testing::kAccepted}, {"B.yaml", cmd_testing::kAccepted}, {"C.yaml", cmd_testing::kRejected}});
  }
};

TEST_F(SwitchProfileTest, TakenSwitchCommitsSavesAndTellsTheWindow) {
  const std::size_t before = reloads();
  EXPECT_EQ(invoke("patch_profiles_config", R"({"profiles":{"current":"B"}})"),
            ipc_testing::resolved(R"({"status":"valid"})"));
  EXPECT_EQ(committed().current, TriStr("B"));
  EXPECT_EQ(saved().current, TriStr("B"));
  // One reload exactly: the switch itself, with none added by the save or the event.
  EXPECT_EQ(reloads(), before + 1);
  EXPECT_THAT(recorded_events(), Contains(R"(profile-changed "B")"));
}

// The tooltip names the current profile and the menu checks it: both follow
// the switch once the node choices of the new profile are put back.
TEST_F(SwitchProfileTest, TakenSwitchRefreshesTheTrayTooltipThenItsMenu) {
  auto desktop = desktop::testing::RecordingDesktop::install();
  EXPECT_EQ(invoke("patch_profiles_config", R"({"profiles":{"current":"B"}})"),
            ipc_testing::resolved(R"({"status":"valid"})"));
  // The tray calls may come after the reply, so the test waits for two of them; ElementsAre then
  // checks their order and that no third has been made.
  ASSERT_TRUE(eventually([&] { return desktop->calls().size() >= 2; }));
  EXPECT_THAT(desktop->calls(), ElementsAre("update_tray_tooltip", "rebuild_tray_menu"));
}

// C fails the check before the core is asked to load it, so going back to A needs no reload
// either, and the count stays the same. The window gets a notice but no profile-changed event.
TEST_F(SwitchProfileTest, RejectedSwitchPutsThePreviousProfileBack) {
  const std::size_t before = reloads();
  const ipc_testing::Delivery reply = invoke("patch_profiles_config", R"({"profiles":{"current":"C"}})");
  EXPECT_THAT(reply.json, HasSubstr(R"("status":"invalid")"));
  EXPECT_THAT(reply.json, HasSubstr("proxy [Nowhere] not found"));
  EXPECT_EQ(committed().current, TriStr("A"));
  // The save may finish after the reply. Waiting for the file first means saved() has something to
  // parse in the next wait.
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(home / "profiles.yaml"); }));
  EXPECT_TRUE(eventually([&] { return saved().current == TriStr("A"); }));
  EXPECT_EQ(reloads(), before);
  EXPECT_THAT(log_lines(), Contains("INFO [Cmd] 尝试恢复到之前的配置: A"));
  EXPECT_THAT(recorded_events(), Contains(HasSubstr("kestrin://notice-message")));
  EXPECT_THAT(recorded_events(), Not(Contains(HasSubstr("profile-changed"))));
}

TEST_F(SwitchProfileTest, SecondSwitchWhileOneRunsIsBusy) {
  // The one-second sleep holds the first switch in its check long enough for the second request to
  // arrive.
  use_script_core("sleep 1");
  auto first = start("patch_profiles_config", R"({"profiles":{"current":"B"}})");
  // The check file exists while the first switch's check runs.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(home / "tarnwell-check.yaml"); }));
  // Busy is a resolved answer, not a rejection. The request asks for A and B is current at the
  // end, so a refused switch is dropped and not queued for later.
  EXPECT_EQ(invoke("patch_profiles_config", R"({"profiles":{"current":"A"}})"),
            ipc_testing::resolved(R"({"status":"busy"})"));
  EXPECT_EQ(first->wait_reply(std::chrono::seconds(30)), ipc_testing::resolved(R"({"status":"valid"})"));
  EXPECT_EQ(committed().current, TriStr("B"));
  EXPECT_THAT(log_lines(), Contains("INFO [Cmd] 当前正在切换配置，放弃请求"));
}

// An empty selection has no `current`, so nothing is switched. Reading saved() still proves a
// save, because use_profiles does not write profiles.yaml.
TEST_F(SwitchProfileTest, SelectionWithoutCurrentKeepsTheListAndStillSaves) {
  EXPECT_EQ(invoke("patch_profiles_config", R"({"profiles":{}})"), ipc_testing::resolved(R"({"status":"valid"})"));
  EXPECT_EQ(committed().current, TriStr("A"));
  EXPECT_EQ(saved().current, TriStr("A"));
  EXPECT_THAT(recorded_events(), Not(Contains(HasSubstr("profile-changed"))));
}

}  // namespace
}  // namespace cmd
