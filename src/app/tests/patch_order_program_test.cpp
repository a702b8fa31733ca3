// Settings patches sent one after another over the client's standard
// streams, as the front end sends them while a user drags a slider.
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/tests/client_process.hpp"
#include "utils/network/testing/subscription_server.hpp"

namespace app_testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kOk = R"("ok":true,"value":null})";

std::string patch(std::uint64_t delay) {
  return fmt::format(R"({{"payload":{{"hover_jump_navigator_delay":{}}}}})", delay);
}

std::string ok_answer(int id) { return fmt::format(R"({{"id":{},{})", id, kOk); }

// The value the client holds now, as get_kestrin_config answers it.
std::uint64_t kept_delay(StdioSession& session) {
  const std::string line = session.call("get_kestrin_config");
  boost::system::error_code ec;
  boost::json::value answer = boost::json::parse(line, ec);
  const boost::json::object* object = ec ? nullptr : answer.if_object();
  const boost::json::value* value = object ? object->if_contains("value") : nullptr;
  const boost::json::value* delay =
      value && value->is_object() ? value->as_object().if_contains("hover_jump_navigator_delay") : nullptr;
  EXPECT_TRUE(delay && delay->is_number()) << line;
  return delay && delay->is_number() ? delay->to_number<std::uint64_t>() : 0;
}

class PatchOrderProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seed_free_ports(client);
    child = client.start_stdio();
    session.emplace(child);
    ASSERT_TRUE(client.wait_for_log("Core running mode changed: NotRunning -> Sidecar", 1, 60s)) << client.app_log();
    // A patch is refused while the start's own configuration update runs.
    std::string settled;
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
      settled = session->call("patch_kestrin_config", patch(1));
      if (settled.find(kOk) != std::string::npos) break;
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(settled.find(kOk), std::string::npos) << settled;
  }
  void TearDown() override { EXPECT_EQ(client.stop_stdio(child), 0); }

  ClientHome client;
  ClientHome::StdioChild child;
  std::optional<StdioSession> session;
};

// Each burst is written whole before any answer is read, so the calls are
// all in flight together: the last one sent is the one kept, every time.
TEST_F(PatchOrderProgramTest, TheLastPatchOfABurstIsTheOneKept) {
  std::mt19937 random(55);
  std::vector<std::uint64_t> sent_last;
  std::vector<std::uint64_t> kept;
  for (int burst = 0; burst < 20; ++burst) {
    const int count = burst == 0 ? 2 : burst == 1 ? 300 : 2 + static_cast<int>(random() % 299);
    const std::uint64_t base = 1000 * static_cast<std::uint64_t>(burst + 1);
    std::vector<std::string> patches;
    for (int i = 0; i < count; ++i) patches.push_back(patch(base + i));
    const std::vector<int> ids = session->send_together("patch_kestrin_config", patches);
    for (int id : ids) ASSERT_EQ(session->answer(id, 60s), ok_answer(id));
    sent_last.push_back(base + count - 1);
    kept.push_back(kept_delay(*session));
  }
  EXPECT_EQ(kept, sent_last);
  const std::string settings = read_text(client.home() / "kestrin.yaml");
  EXPECT_NE(settings.find(fmt::format("hover_jump_navigator_delay: {}\n", sent_last.back())), std::string::npos)
      << settings;
}

// The download between the two patches waits on an origin that has read its
// request and does not answer while the test looks: both patches are
// answered, and the second kept, while it is still in flight.
TEST_F(PatchOrderProgramTest, ASlowCommandBetweenTwoPatchesDoesNotHoldThemUp) {
  int slow = 0;
  {
    network::testing::SubscriptionServer origin;
    network::testing::Route held = network::testing::respond("");
    held.silent = true;
    origin.route("/icon.png", held);
    const int first = session->send("patch_kestrin_config", patch(7001));
    slow = session->send("download_icon_cache",
                         fmt::format(R"({{"url":"{}","name":"held.png"}})", origin.url("/icon.png")));
    for (auto deadline = std::chrono::steady_clock::now() + 20s;
         origin.requests().empty() && std::chrono::steady_clock::now() < deadline;)
      std::this_thread::sleep_for(10ms);
    ASSERT_EQ(origin.requests().size(), 1u) << "the download reached the origin";
    const int second = session->send("patch_kestrin_config", patch(7002));
    EXPECT_EQ(session->answer(first), ok_answer(first));
    EXPECT_EQ(session->answer(second), ok_answer(second));
    EXPECT_EQ(kept_delay(*session), 7002u);
    EXPECT_EQ(session->answer(slow, 0ms), "") << "the download is still waiting on the origin";
  }
  // The origin gone, the download ends with its failure.
  const std::string ended = session->answer(slow, 60s);
  EXPECT_TRUE(ended.starts_with(fmt::format(R"({{"id":{},"ok":false,)", slow))) << ended;
}

}  // namespace
}  // namespace app_testing
