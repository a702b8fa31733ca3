// The check-all runner and the check by name against the services' stand-in.
#include <gtest/gtest.h>

#include <thread>

#include "media_unlock/lib.hpp"
#include "runtime/join_all.hpp"
#include "media_unlock/testing/service_standins.hpp"
#include "platform/testing/scoped_environment.hpp"
#include "runtime/runtime.hpp"
#include "runtime/testing/test_runtime.hpp"

namespace media_unlock {
namespace {

using namespace std::chrono_literals;

class RunnerTest : public ::testing::Test {
 protected:
  runtime::Runtime rt = runtime::testing::make_runtime();
  testing::ServiceNetwork net;

  std::vector<UnlockItem> run_all(std::vector<UnlockItem>& seen, std::chrono::milliseconds limit = kCheckLimit) {
    auto client = net.client();
    return rt.handle().block_on(run_all_checks(
        client, [&seen](const UnlockItem& item) { seen.push_back(item); }, limit));
  }
};

TEST_F(RunnerTest, EveryServiceOnceInCompletionOrderWithAtMostFourInFlight) {
  // A slow start for the first services shows the list is not in table order.
  net.services().set_rules(R"([{"host":"bilibili-api.svc.test","delay_ms":300},{"delay_ms":40}])");
  std::vector<UnlockItem> seen;
  const std::vector<UnlockItem> items = run_all(seen);
  ASSERT_EQ(items.size(), 13u);
  // Equality here means the callback reported each record once and in the order of the returned
  // list.
  EXPECT_EQ(items, seen);
  std::vector<std::string> names;
  for (const UnlockItem& item : items) names.push_back(item.name);
  std::vector<std::string> sorted = names;
  // Completion order varies between runs, so both name lists are sorted first. Comparing whole
  // lists catches a missing service as well as one reported twice.
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> expected;
  for (ServiceKind kind : kServiceKinds) expected.emplace_back(display_name(kind));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted, expected);
  EXPECT_NE(names.front(), "哔哩哔哩大陆");
  for (const UnlockItem& item : items) {
    EXPECT_TRUE(item.status == "Yes") << item.name << " " << item.status;
    EXPECT_TRUE(item.check_time.has_value());
  }
  const auto stats = net.services().stats();
  // The upper bound holds the runner to four services at a time. The lower bound shows that checks
  // overlap at all, since a strictly serial run would peak at 1.
  EXPECT_LE(stats.at("max_services_in_flight").to_number<int>(), 4);
  EXPECT_GE(stats.at("max_services_in_flight").to_number<int>(), 2);
}

TEST_F(RunnerTest, HangingServiceFailsAtTheLimitAfterTheOthers) {
  net.services().set_rules(R"([{"host":"claude-web.svc.test","hang":true}])");
  std::vector<UnlockItem> seen;
  const auto started = std::chrono::steady_clock::now();
  const std::vector<UnlockItem> items = run_all(seen, 1500ms);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(items.size(), 13u);
  // The other services answer well inside the limit, so the hung one is the last to complete.
  EXPECT_EQ(items.back().name, "Claude");
  EXPECT_EQ(items.back().status, "Failed");
  EXPECT_EQ(items.back().region, std::nullopt);
  EXPECT_TRUE(items.back().check_time.has_value());
  // The lower bound shows the hung check got its full 1500 ms, the upper one that the hang did not
  // hold up the run beyond its limit.
  EXPECT_GE(took, 1500ms);
  EXPECT_LT(took, 10s);
}

TEST_F(RunnerTest, OverlappingRunsKeepTheirCookiesApart) {
  // Each run's token request must carry the cookie its own device answer set.
  auto first = net.client();
  auto second = net.client();
  // The coroutine reaches the two clients through this closure object, so the closure has to stay
  // alive until block_on returns.
  auto both = [&]() -> runtime::Task<std::vector<UnlockItem>> {
    std::vector<runtime::Task<UnlockItem>> checks;
    checks.push_back(check_service(ServiceKind::BahamutAnime, first));
    checks.push_back(check_service(ServiceKind::BahamutAnime, second));
    std::vector<UnlockItem> out;
    for (auto& result : co_await runtime::join_all(std::move(checks))) out.push_back(std::move(result).value());
    co_return out;
  };
  for (const UnlockItem& item : rt.handle().block_on(both)) EXPECT_EQ(item.status, "Yes");
  std::map<std::string, std::string> cookie_of_device;
  for (const auto& request : net.services().requests()) {
    const std::string target(request.at("target").as_string());
    const auto& headers = request.at("headers").as_object();
    if (target.starts_with("/ajax/token.php")) {
      // Skips the 7 characters of "device=" and takes the rest of the target, which works while
      // device is the last parameter. A target ending in "device=abc" gives "abc", and the cookie
      // must then be "ANIME_SIGN=abc".
      const std::string device = target.substr(target.find("device=") + 7);
      ASSERT_TRUE(headers.contains("cookie"));
      EXPECT_EQ(std::string(headers.at("cookie").as_string()), "ANIME_SIGN=" + device);
    }
  }
}

// The stand-in's names resolve only in the core's hosts table, so a
// request that skipped the proxy would fail.
TEST_F(RunnerTest, EveryHostGoesThroughTheProxyWhateverNoProxySays) {
  // One variable on Windows, whose names ignore case.
  platform::testing::ScopedEnvironment upper("NO_PROXY", "*");
  platform::testing::ScopedEnvironment lower("no_proxy", "*");
  // The client is made after both variables are set, so a setting read while it is built would
  // already be in place.
  auto client = net.client();
  const UnlockItem item = rt.handle().block_on(check_service(ServiceKind::PrimeVideo, client));
  EXPECT_EQ(item.status, "Yes");
}

TEST_F(RunnerTest, CheckByNameLooksTheNameUpExactly) {
  auto client = net.client();
  auto unknown = rt.handle().block_on(check_service_by_name(client, "netflix"));
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message(), "未知的流媒体检测项目: netflix");
  // No request may have gone out for the unknown name. This has to be asserted before the known
  // name is checked, because that check does send requests.
  EXPECT_EQ(net.services().stats().at("requests").to_number<int>(), 0);
  auto known = rt.handle().block_on(check_service_by_name(client, "哔哩哔哩港澳台"));
  ASSERT_TRUE(known.ok());
  EXPECT_EQ(known->name, "哔哩哔哩港澳台");
  EXPECT_EQ(known->status, "Yes");
}

TEST_F(RunnerTest, ResultNamesAreTheDisplayNamesWhateverThePath) {
  auto client = net.client();
  // The three rule sets take the probes through their stock answers, an error status and a dropped
  // connection. Probes such as the TikTok one spell their name as a literal at every return, and
  // this loop ties those literals to display_name.
  for (const std::string& rules :
       {std::string("[]"), std::string(R"([{"status":500,"body":"x"}])"), std::string(R"([{"drop":true}])")}) {
    net.services().set_rules(rules);
    for (ServiceKind kind : kServiceKinds) {
      EXPECT_EQ(rt.handle().block_on(check_service(kind, client)).name, display_name(kind)) << rules;
    }
  }
}

}  // namespace
}  // namespace media_unlock
