// The ladder of download routes against a loopback origin, the stand-in core
// on its mixed port and a recording proxy set as the system proxy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "brookwend/span.hpp"
#include "config/port_fallback.hpp"
#include "feat/subscription/fetch_ladder.hpp"
#include "logging/testing/app_log.hpp"
#include "mihomo_standin/tests/core_process.hpp"
#include "runtime/runtime.hpp"
#include "utils/network/testing/subscription_server.hpp"
#include "utils/network/testing/system_proxy.hpp"
#include "utils/testing/temp_home.hpp"

namespace subscription {
namespace {

using network::testing::RecordedRequest;
using network::testing::RecordingProxy;
using network::testing::respond;
using network::testing::SubscriptionServer;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class FetchLadderTest : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    rt.emplace(runtime::Runtime::build({.logical_processors = 2}).value());
    const unsigned short mixed = standin_test::free_port();
    const auto config =
        core_home.write("config.yaml", fmt::format("mixed-port: {}\nmode: rule\nrules:\n  - MATCH,DIRECT\n", mixed));
    core.emplace(core_home, config);
    port::set_mixed_port_fallback(mixed);
    network::testing::set_system_proxy(1, fmt::format("127.0.0.1:{}", proxy.port()));
  }
  void TearDown() override {
    port::clear_mixed_port_fallback();
    core.reset();
    rt->shutdown();
    TempHomeTest::TearDown();
  }

  // The ladder inside a span of its own, as the profile refresh runs it;
  // `fields` gets the span's fields as the trace file holds them, each
  // duration shown as D.
  Result<LadderResult> ladder(std::string url, std::optional<PrfOption> options, std::string* fields = nullptr) {
    logging::testing::app_trace_text();  // the recorder is in place before the span opens
    static int spans = 0;
    const std::string uid = fmt::format("ladder-{}", ++spans);
    Result<LadderResult> result = [&] {
      brookwend::Span span("perform_profile_update", "app_lib::feat::subscription", brookwend::Level::Info);
      span.record("uid", uid);
      return rt->handle().block_on(fetch_ladder(std::move(url), std::move(options), span));
    }();
    if (fields) *fields = span_fields(logging::testing::app_trace_text(), uid);
    return result;
  }
  static std::string span_fields(const std::string& trace, const std::string& uid) {
    const std::size_t from = trace.find(fmt::format(R"("args":{{"uid":"{}")", uid));
    if (from == std::string::npos) return "no span " + uid + " in " + trace;
    const std::size_t open = trace.find('{', from);
    const std::string args = trace.substr(open, trace.find('}', open) + 1 - open);
    static const std::regex kDuration(R"re("(\w+_elapsed)":"[0-9]+(\.[0-9]+)?(ns|µs|ms|s)")re");
    return std::regex_replace(args, kDuration, R"("$1":"D")");
  }
  // The route of each request the origin read: the recording proxy names
  // itself in Via, the stand-in core asks the origin to close.
  std::vector<std::string> routes_seen_at_origin() const {
    std::vector<std::string> routes;
    for (const RecordedRequest& request : origin.requests()) {
      if (request.header("via")) {
        routes.push_back("system");
      } else if (request.header("connection") == "close") {
        routes.push_back("core");
      } else {
        routes.push_back("direct");
      }
    }
    return routes;
  }
  std::size_t requests_seen_at_core() const {
    const std::string to_origin = fmt::format("--> 127.0.0.1:{}", origin.port());
    std::size_t count = 0;
    for (std::size_t at = core->output().find(to_origin); at != std::string::npos;
         at = core->output().find(to_origin, at + 1)) {
      ++count;
    }
    return count;
  }

  std::optional<runtime::Runtime> rt;
  SubscriptionServer origin;
  RecordingProxy proxy;
  standin_test::TempDir core_home;
  std::optional<standin_test::CoreProcess> core;
};

PrfOption flags(std::optional<bool> self_proxy, std::optional<bool> with_proxy) {
  PrfOption option;
  option.self_proxy = self_proxy;
  option.with_proxy = with_proxy;
  return option;
}

TEST_F(FetchLadderTest, RoutesFollowTheOptionsThenTheCoreThenTheSystemProxy) {
  origin.route("/sub", respond("busy", 503));
  struct Case {
    const char* name;
    std::optional<PrfOption> options;
    std::vector<std::string> routes;
  };
  const Case cases[] = {
      {"no options", std::nullopt, {"direct", "core", "system"}},
      {"no flag set", flags(false, std::nullopt), {"direct", "core", "system"}},
      {"self_proxy", flags(true, std::nullopt), {"core", "core", "system"}},
      {"self_proxy and with_proxy", flags(true, true), {"core", "core", "system"}},
      {"with_proxy", flags(std::nullopt, true), {"system", "core", "system"}},
  };
  std::size_t at_proxy = 0;
  std::size_t at_core = 0;
  std::size_t at_origin = 0;
  for (const Case& c : cases) {
    logging::testing::AppLog log;
    std::string fields;
    Result<LadderResult> got = ladder(origin.url("/sub"), c.options, &fields);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_THAT(fields, ::testing::EndsWith(R"(","strategy":"system","configured_elapsed":"D","clash_elapsed":"D",)"
                                            R"("system_elapsed":"D"})"))
        << c.name;
    EXPECT_EQ(got.error().message(), "failed to fetch remote profile with status 503 Service Unavailable") << c.name;
    std::vector<std::string> seen = routes_seen_at_origin();
    seen.erase(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(at_origin));
    EXPECT_EQ(seen, c.routes) << c.name;
    at_origin += seen.size();
    const auto count = [&](const char* route) {
      return static_cast<std::size_t>(std::count(c.routes.begin(), c.routes.end(), route));
    };
    at_proxy += count("system");
    at_core += count("core");
    EXPECT_EQ(proxy.requests().size(), at_proxy) << c.name;
    EXPECT_EQ(requests_seen_at_core(), at_core) << c.name;
    EXPECT_THAT(log.lines(), Contains(HasSubstr("[订阅更新] 系统代理更新失败: failed to fetch remote profile with "
                                                "status 503 Service Unavailable，所有重试均已失败")))
        << c.name;
  }
}

TEST_F(FetchLadderTest, ASuccessEndsTheLadderWithItsStrategy) {
  origin.route("/sub", respond("proxies: []\n"));
  logging::testing::AppLog first_log;
  std::string direct_fields;
  Result<LadderResult> direct = ladder(origin.url("/sub"), std::nullopt, &direct_fields);
  ASSERT_TRUE(direct.ok()) << direct.error().chain();
  EXPECT_THAT(direct_fields, ::testing::EndsWith(R"(","strategy":"configured","configured_elapsed":"D"})"));
  EXPECT_EQ(direct->strategy, FetchStrategy::Configured);
  EXPECT_EQ(direct->value.text, "proxies: []\n");
  EXPECT_THAT(routes_seen_at_origin(), ElementsAre("direct"));
  EXPECT_THAT(first_log.lines(), Contains(HasSubstr("[订阅更新] 更新订阅配置成功")));
  EXPECT_THAT(first_log.lines(), Not(Contains(HasSubstr("WARN"))));

  // The system proxy the options ask for is gone: the core's port takes over.
  network::testing::set_system_proxy(1, fmt::format("127.0.0.1:{}", standin_test::free_port()));
  logging::testing::AppLog log;
  std::string fallback_fields;
  Result<LadderResult> fallback = ladder(origin.url("/sub"), flags(std::nullopt, true), &fallback_fields);
  ASSERT_TRUE(fallback.ok()) << fallback.error().chain();
  EXPECT_THAT(fallback_fields,
              ::testing::EndsWith(R"(","strategy":"clash","configured_elapsed":"D","clash_elapsed":"D"})"));
  EXPECT_EQ(fallback->strategy, FetchStrategy::Clash);
  EXPECT_THAT(routes_seen_at_origin(), ElementsAre("direct", "core"));
  EXPECT_THAT(log.lines(), Contains(HasSubstr("[订阅更新] 直接更新失败: failed to fetch remote profile")));
  EXPECT_THAT(log.lines(), Contains(HasSubstr("[订阅更新] 使用 Clash代理 更新订阅配置成功")));

  // A system proxy that is switched off means no proxy.
  network::testing::set_system_proxy(0, fmt::format("127.0.0.1:{}", proxy.port()));
  port::set_mixed_port_fallback(standin_test::free_port());
  Result<LadderResult> off = ladder(origin.url("/sub"), flags(std::nullopt, true));
  ASSERT_TRUE(off.ok()) << off.error().chain();
  EXPECT_EQ(off->strategy, FetchStrategy::Configured);
  EXPECT_THAT(routes_seen_at_origin(), ElementsAre("direct", "core", "direct"));
  EXPECT_TRUE(proxy.requests().empty());
}

TEST_F(FetchLadderTest, ABadUrlFailsEveryRouteWithoutARequestAndItsTokenIsMaskedInTheLog) {
  const std::string url = "http://127.0.0.1:99999/sub?token=abcdefghijklmnopqrstuvwxyz";
  logging::testing::AppLog log;
  Result<LadderResult> got = ladder(url, std::nullopt);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "failed to fetch remote profile");
  EXPECT_TRUE(origin.requests().empty());
  EXPECT_TRUE(proxy.requests().empty());
  const std::vector<std::string> lines = log.lines();
  const auto failures = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("WARN") != std::string::npos && line.find("token=***") != std::string::npos;
  });
  EXPECT_EQ(failures, 3);
  for (const std::string& line : lines) EXPECT_THAT(line, Not(HasSubstr("abcdefghijklmnop")));
}

}  // namespace
}  // namespace subscription
