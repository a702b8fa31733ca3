// delete_profile against the stand-in core: a new current profile goes to
// the core with the new list; a rejected one leaves list and files alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/profile/tests/profile_ops_fixture.hpp"
#include "core/notify/testing/recording_desktop.hpp"
#include "mihomo-control/client/mihomo.hpp"

namespace cmd {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

class DeleteProfileTest : public cmd_testing::ProfileOpsTest {
 protected:
  void TearDown() override {
    handle::Handle::global().set_desktop(nullptr);
    ProfileOpsTest::TearDown();
  }
  // A (current, with merge m1 and script s1), a merge item, B, C.
  void install(const char* b_text) {
    IProfiles list;
    list.current = TriStr("A");
    PrfItem a = item("A", "local", "A.yaml");
    a.option.emplace();
    a.option->merge = TriStr("m1");
    a.option->script = TriStr("s1");
    list.items = {a,
                  item("m1", "merge", "m1.yaml"),
                  item("s1", "script", "s1.js"),
                  item("g", "merge", "g.yaml"),
                  item("B", "remote", "B.yaml"),
                  item("C", "local", "C.yaml")};
    use_profiles(list, {{"A.yaml", cmd_testing::kAccepted},
                        {"m1.yaml", "{}\n"},
                        {"s1.js", "function main(config) { return config; }\n"},
                        {"B.yaml", b_text},
                        {"C.yaml", cmd_testing::kAccepted}});
  }
};

TEST_F(DeleteProfileTest, DeletingTheCurrentProfilePicksTheFirstProfileLeftAndReloadsTheCore) {
  install(cmd_testing::kAccepted);
  auto desktop = desktop::testing::RecordingDesktop::install();
  const std::size_t before = reloads();
  EXPECT_EQ(invoke("delete_profile", R"({"index":"A"})"), ipc_testing::resolved("null"));
  const IProfiles after = committed();
  EXPECT_EQ(after.current, TriStr("B"));
  EXPECT_THAT(order(after), ElementsAre("g", "B", "C"));
  EXPECT_EQ(saved(), after);
  EXPECT_EQ(reloads(), before + 1);
  EXPECT_FALSE(std::filesystem::exists(home / "profiles" / "A.yaml"));
  EXPECT_FALSE(std::filesystem::exists(home / "profiles" / "m1.yaml"));
  EXPECT_FALSE(std::filesystem::exists(home / "profiles" / "s1.js"));
  EXPECT_THAT(recorded_events(), Contains(R"(profile-changed "B")"));
  // The deletion refreshes the tray, and so does the restore of B's node
  // choices when it is done.
  ASSERT_TRUE(eventually([&] { return desktop->calls().size() >= 4; }));
  EXPECT_THAT(desktop->calls(), UnorderedElementsAre("update_tray_tooltip", "rebuild_tray_menu", "update_tray_tooltip",
                                                     "rebuild_tray_menu"));
  EXPECT_TRUE(manager::CoreManager::global().try_begin_update());
  manager::CoreManager::global().finish_update();
}

TEST_F(DeleteProfileTest, DeletingAnotherProfileOnlyWritesTheList) {
  install(cmd_testing::kAccepted);
  auto desktop = desktop::testing::RecordingDesktop::install();
  const std::size_t before = reloads();
  EXPECT_EQ(invoke("delete_profile", R"({"index":"C"})"), ipc_testing::resolved("null"));
  EXPECT_EQ(committed().current, TriStr("A"));
  EXPECT_THAT(order(saved()), ElementsAre("A", "m1", "s1", "g", "B"));
  EXPECT_FALSE(std::filesystem::exists(home / "profiles" / "C.yaml"));
  EXPECT_EQ(reloads(), before);
  EXPECT_THAT(recorded_events(), Not(Contains(HasSubstr("profile-changed"))));
  EXPECT_THAT(desktop->calls(), ElementsAre("update_tray_tooltip", "rebuild_tray_menu"));

  // A tray that cannot follow is warned about; the deletion stands.
  desktop->clear_calls();
  desktop->fail_tray = true;
  EXPECT_EQ(invoke("delete_profile", R"({"index":"B"})"), ipc_testing::resolved("null"));
  EXPECT_THAT(order(saved()), ElementsAre("A", "m1", "s1", "g"));
  EXPECT_THAT(desktop->calls(), ElementsAre("update_tray_tooltip", "rebuild_tray_menu"));

  desktop->clear_calls();
  EXPECT_EQ(
      invoke("delete_profile", R"({"index":"C"})"),
      ipc_testing::rejected(R"({"code":"PROFILE_DELETE_FAILED","detail":"failed to get the profile item \"uid:C\""})"));
  EXPECT_THAT(desktop->calls(), ElementsAre());
}

// The list cannot be saved, so the deletion is rolled back: the core runs
// the previous profile again, with its saved choice.
TEST_F(DeleteProfileTest, ARollbackPutsTheSavedNodeChoicesBack) {
  constexpr const char* kGroups =
      "proxies:\n- {name: a, type: http, server: 127.0.0.1, port: 1}\n"
      "- {name: b, type: http, server: 127.0.0.1, port: 2}\n"
      "proxy-groups:\n- {name: Pick, type: select, proxies: [a, b]}\nrules:\n- MATCH,Pick\n";
  IProfiles list;
  list.current = TriStr("A");
  PrfItem a = item("A", "local", "A.yaml");
  PrfSelected choice;
  choice.name = TriStr("Pick");
  choice.now = TriStr("b");
  a.selected = std::vector<PrfSelected>{choice};
  list.items = {a, item("B", "local", "B.yaml")};
  use_profiles(list, {{"A.yaml", kGroups}, {"B.yaml", cmd_testing::kAccepted}});
  ASSERT_EQ(invoke("enhance_profiles", "{}"), ipc_testing::resolved(R"({"status":"valid"})"));
  auto now_of_pick = [this] {
    auto client = lifecycle->client();
    auto record = run(
        [client]() -> runtime::Task<Result<mihomo::Proxy>> { co_return co_await client->get_proxy_by_name("Pick"); });
    return record.ok() ? record->now.value_or("") : "error: " + record.error().message();
  };
  ASSERT_EQ(now_of_pick(), "a");

  std::filesystem::create_directories(home / "profiles.yaml" / "blocked");
  EXPECT_EQ(invoke("delete_profile", R"({"index":"A"})").kind, ipc_testing::Delivery::Kind::Reject);
  EXPECT_EQ(committed().current, TriStr("A"));
  EXPECT_EQ(now_of_pick(), "b");
}

TEST_F(DeleteProfileTest, RejectedNewCurrentProfileKeepsListAndFiles) {
  install(cmd_testing::kRejected);
  const IProfiles before = committed();
  const ipc_testing::Delivery reply = invoke("delete_profile", R"({"index":"A"})");
  EXPECT_EQ(reply.kind, ipc_testing::Delivery::Kind::Reject);
  EXPECT_THAT(reply.json, HasSubstr("proxy [Nowhere] not found"));
  EXPECT_EQ(committed(), before);
  EXPECT_FALSE(std::filesystem::exists(home / "profiles.yaml"));
  EXPECT_TRUE(std::filesystem::exists(home / "profiles" / "A.yaml"));
  EXPECT_TRUE(std::filesystem::exists(home / "profiles" / "m1.yaml"));
}

}  // namespace
}  // namespace cmd
