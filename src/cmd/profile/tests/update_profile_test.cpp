// update_profile and the timer's update against a loopback subscription
// origin and the stand-in core: which updates reload the core, the notices
// of a fallback and of a failure on every route, and a source edited while
// its download runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "cmd/profile/tests/profile_ops_fixture.hpp"
#include "config/port_fallback.hpp"
#include "feat/subscription/update_profile.hpp"
#include "mihomo_standin/tests/core_process.hpp"
#include "utils/network/testing/subscription_server.hpp"
#include "utils/network/testing/system_proxy.hpp"

namespace cmd {
namespace {

using network::testing::RecordingProxy;
using network::testing::respond;
using network::testing::SubscriptionServer;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// The same configuration as kAccepted with a comment line added: the core takes both, but
// comparing the file text shows whether the download replaced it.
constexpr const char* kFresh = "mode: rule\nproxies: []\nrules:\n  - MATCH,DIRECT\n# fresh\n";

// Gives each test its own loopback origin, whose `/sub` route answers with kFresh until a test
// replaces the route.
class UpdateProfileTest : public cmd_testing::ProfileOpsTest {
 protected:
  void SetUp() override {
    ProfileOpsTest::SetUp();
    // The header is what the stored `extra` is read from: these four values become PrfExtra{1, 2,
    // 3, 4}.
    origin.route("/sub", respond(kFresh, 200, {{"subscription-userinfo", "upload=1; download=2; total=3; expire=4"}}));
  }
  void TearDown() override {
    // The fallback port is process-wide, so a port set by one test would open a route in the next.
    port::clear_mixed_port_fallback();
    ProfileOpsTest::TearDown();
  }

  // R (remote, on the origin) and L (local); `current` is current.
  void install(const char* current, std::optional<PrfOption> option = std::nullopt) {
    IProfiles list;
    list.current = TriStr(current);
    PrfItem remote = item("R", "remote", "R.yaml");
    remote.url = TriStr(origin.url("/sub"));
    remote.option = std::move(option);
    // R stays first because the tests read it back with items->front().
    list.items = {remote, item("L", "local", "L.yaml")};
    use_profiles(list, {{"R.yaml", cmd_testing::kAccepted}, {"L.yaml", cmd_testing::kAccepted}});
  }
  // Takes the timer's path by calling the update directly. The last argument is false for an
  // update that is not forced, where the command passes true.
  Status timer_update(std::string uid) {
    return run([uid]() -> runtime::Task<Status> { co_return co_await subscription::update_profile(uid, {}, false); });
  }
  // Past the 300 ms in which an update that is not forced is skipped.
  static void past_debounce() { std::this_thread::sleep_for(std::chrono::milliseconds(350)); }

  SubscriptionServer origin;
};

TEST_F(UpdateProfileTest, CoreReloadsFollowTheDecisionTable) {
  // `fetched` says whether the origin sees a request, and `reloads` is how much the reload count
  // should grow.
  struct Case {
    const char* name;
    const char* current;
    const char* uid;
    bool manual;
    bool fetched;
    std::size_t reloads;
  };
  // A remote profile reloads the core only if it is current, whoever asks. A local one is not
  // fetched; the timer reloads for it only if it is current, while the command reloads even if it
  // is not. With R current, a manual update of L thus gives no request and one reload.
  const Case cases[] = {
      {"current remote, manual", "R", "R", true, true, 1},     {"current remote, timer", "R", "R", false, true, 1},
      {"remote not current, manual", "L", "R", true, true, 0}, {"remote not current, timer", "L", "R", false, true, 0},
      {"local not current, manual", "R", "L", true, false, 1}, {"local not current, timer", "R", "L", false, false, 0},
      {"current local, timer", "L", "L", false, false, 1},
  };
  for (const Case& c : cases) {
    // Each row installs the list anew, so what an earlier row stored does not carry over.
    install(c.current);
    // Without this pause, a timer row could be skipped because the row before it has just updated
    // the same profile.
    past_debounce();
    // Both counters run on through the loop, so each row compares against its own starting values.
    const std::size_t requests = origin.requests().size();
    const std::size_t before = reloads();
    if (c.manual) {
      EXPECT_EQ(invoke("update_profile", fmt::format(R"({{"index":"{}","option":null}})", c.uid)),
                ipc_testing::resolved("null"))
          << c.name;
    } else {
      EXPECT_TRUE(timer_update(c.uid).ok()) << c.name;
    }
    EXPECT_EQ(reloads(), before + c.reloads) << c.name;
    EXPECT_EQ(origin.requests().size(), requests + (c.fetched ? 1 : 0)) << c.name;
    if (c.fetched) {
      EXPECT_EQ(read_file(home / "profiles" / "R.yaml"), kFresh) << c.name;
      const PrfItem stored = saved().items->front();
      EXPECT_EQ(stored.extra, (PrfExtra{1, 2, 3, 4})) << c.name;
      EXPECT_EQ(stored.name, TriStr("R")) << c.name;
      // The list was installed without options for R, so merge and groups must have been filled in
      // by the update.
      EXPECT_TRUE(stored.option && stored.option->merge && stored.option->groups) << c.name;
      EXPECT_EQ(committed(), saved()) << c.name;
    }
  }
}

// The timer's call succeeds without a request, since a profile that opted out is not an error. The
// command ignores the setting for its own fetch and leaves it stored as false.
TEST_F(UpdateProfileTest, TheTimerSkipsAProfileWithoutAutomaticUpdatesTheCommandFetchesIt) {
  PrfOption off;
  off.allow_auto_update = false;
  install("L", off);
  EXPECT_TRUE(timer_update("R").ok());
  EXPECT_TRUE(origin.requests().empty());
  EXPECT_EQ(invoke("update_profile", R"({"index":"R","option":null})"), ipc_testing::resolved("null"));
  EXPECT_EQ(origin.requests().size(), 1u);
  EXPECT_EQ(saved().items->front().option->allow_auto_update, false);
}

TEST_F(UpdateProfileTest, AFallbackRouteIsNoticedAndTheStoredRouteOptionsStay) {
  install("L");
  RecordingProxy core_port;
  port::set_mixed_port_fallback(core_port.port());
  // Nothing listens on this port, so the route asked for by with_proxy fails and the fetch has to
  // go through core_port, which records the one request.
  network::testing::set_system_proxy(1, fmt::format("127.0.0.1:{}", standin_test::free_port()));
  EXPECT_EQ(invoke("update_profile", R"({"index":"R","option":{"with_proxy":true,"update_interval":90}})"),
            ipc_testing::resolved("null"));
  EXPECT_EQ(core_port.requests().size(), 1u);
  EXPECT_THAT(recorded_events(), Contains(R"(kestrin://notice-message ["update_with_clash_proxy","R"])"));
  const PrfOption stored = *saved().items->front().option;
  // The route flag applies to this fetch alone and is not stored, while the interval sent in the
  // same option is.
  EXPECT_EQ(stored.with_proxy, std::nullopt);
  EXPECT_EQ(stored.update_interval, 90u);
}

TEST_F(UpdateProfileTest, FailureOnEveryRouteWritesNothingAndMasksTheUrl) {
  install("R");
  // Closes each route in turn: the origin itself answers 410, the fallback port has no listener
  // and the system proxy is off.
  origin.route("/sub", respond("gone", 410));
  port::set_mixed_port_fallback(standin_test::free_port());
  network::testing::set_system_proxy(0, "");
  const IProfiles before = committed();
  const std::size_t reloads_before = reloads();
  EXPECT_EQ(invoke("update_profile", R"({"index":"R","option":null})"),
            ipc_testing::rejected(
                R"({"code":"PROFILE_UPDATE_FAILED","detail":"failed to fetch remote profile with status 410 Gone"})"));
  EXPECT_EQ(committed(), before);
  // The list was installed in memory only, so a file here would mean the failed update had saved.
  EXPECT_FALSE(std::filesystem::exists(home / "profiles.yaml"));
  EXPECT_EQ(read_file(home / "profiles" / "R.yaml"), cmd_testing::kAccepted);
  EXPECT_EQ(reloads(), reloads_before);
  EXPECT_THAT(
      recorded_events(),
      Contains(
          R"(kestrin://notice-message ["update_failed_even_with_clash","R - failed to fetch remote profile with status 410 Gone"])"));

  // The count is taken after the command's notice, so the check below sees only what the timer's
  // failure adds.
  const std::size_t events = recorded_events().size();
  EXPECT_FALSE(timer_update("R").ok());
  EXPECT_EQ(recorded_events().size(), events) << "the timer's failure sends no notice";
}

TEST_F(UpdateProfileTest, AUrlChangedDuringTheDownloadStopsTheRefresh) {
  install("R");
  auto slow = respond(kFresh);
  // Leaves 800 ms in which the profile can be edited while the download is under way.
  slow.delay = std::chrono::milliseconds(800);
  origin.route("/sub", slow);
  auto pending = start("update_profile", R"({"index":"R","option":null})");
  // Once the origin has the request, the update has already read the old URL, so the patch below
  // is sure to come in between.
  ASSERT_TRUE(eventually([&] { return !origin.requests().empty(); }));
  const std::string moved = origin.url("/moved");
  EXPECT_EQ(invoke("patch_profile", fmt::format(R"({{"index":"R","profile":{{"url":"{}"}}}})", moved)),
            ipc_testing::resolved("null"));
  const auto reply = pending->wait_reply(std::chrono::seconds(30));
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, ipc_testing::rejected(
                        R"({"code":"PROFILE_UPDATE_FAILED","detail":"profile source changed during refresh"})"));
  EXPECT_EQ(read_file(home / "profiles" / "R.yaml"), cmd_testing::kAccepted);
  // The patch wins: its URL is saved, and neither the file nor `extra` takes anything from the old
  // source.
  EXPECT_EQ(saved().items->front().url, TriStr(moved));
  EXPECT_EQ(saved().items->front().extra, std::nullopt);
}

TEST_F(UpdateProfileTest, AnUnknownUidFails) {
  install("R");
  EXPECT_EQ(
      invoke("update_profile", R"({"index":"X","option":null})"),
      ipc_testing::rejected(R"({"code":"PROFILE_UPDATE_FAILED","detail":"failed to get the profile item \"uid:X\""})"));
  // The lookup fails before any download starts.
  EXPECT_TRUE(origin.requests().empty());
}

}  // namespace
}  // namespace cmd
