// Real delay tests: HEAD requests to local servers, timed and bounded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include <boost/json/parse.hpp>

#include "core_process.hpp"
#include "local_servers.hpp"
#include "tls_server.hpp"

namespace standin_test {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// No test here starts a server on 8388 or 8389, yet delays through hk are expected to succeed
// whenever the tested URL answers. REJECT is used without being defined under proxies. Fast has a
// URL of its own on port 1, which the last group test relies on.
constexpr const char* kConfig = R"(proxies:
  - {name: hk, type: ss, server: 127.0.0.1, port: 8388, cipher: aes-128-gcm, password: x}
  - {name: jp, type: ss, server: 127.0.0.1, port: 8389, cipher: aes-128-gcm, password: x}
proxy-groups:
  - {name: Proxy, type: select, proxies: [hk, REJECT]}
  - {name: Fast, type: url-test, proxies: [hk, jp], url: "http://127.0.0.1:1/", interval: 0}
)";

std::string delay_target(const std::string& name, unsigned short port, int timeout) {
  return "/proxies/" + name + "/delay?url=http%3A%2F%2F127.0.0.1%3A" + std::to_string(port) +
         "%2Fgenerate_204&timeout=" + std::to_string(timeout);
}

class StandinDelayTest : public ::testing::Test {
 protected:
  // `home` must be declared before `core`: it is built first because the core's config is written
  // into it, and destroyed last, after the core has stopped. Each test gets a fresh pair, so
  // histories start empty.
  TempDir home;
  CoreProcess core{home, home.write("config.yaml", kConfig)};
};

TEST_F(StandinDelayTest, MeasuresTheTimeToTheResponseHead) {
  LocalHttpServer origin(40ms);
  HttpReply reply = http(core.socket(), "GET", delay_target("hk", origin.port(), 2000));
  ASSERT_EQ(reply.status, 200) << reply.body;
  std::int64_t delay = json::parse(reply.body).at("delay").as_int64();
  // The lower bound is the 40 ms given to the origin. The upper one is loose for slow machines but
  // stays under the 2000 ms timeout.
  EXPECT_GE(delay, 40);
  EXPECT_LT(delay, 1500);
  EXPECT_EQ(origin.requests(), 1);
  json::value hk = json::parse(http(core.socket(), "GET", "/proxies/hk").body);
  EXPECT_EQ(hk.at("history").as_array().size(), 1u);
  EXPECT_EQ(hk.at("history").at(0).at("delay").as_int64(), delay);
  EXPECT_EQ(hk.at("alive"), true);
  // Results per URL are keyed by the decoded text, so this has to match what delay_target encoded,
  // path included.
  std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/generate_204";
  EXPECT_EQ(hk.at("extra").at(url).at("alive"), true);
}

TEST_F(StandinDelayTest, SilentServerTimesOut) {
  SilentServer silent;
  auto start = std::chrono::steady_clock::now();
  HttpReply reply = http(core.socket(), "GET", delay_target("hk", silent.port(), 300));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(reply.status, 504);
  EXPECT_EQ(reply.body, "{\"message\":\"Timeout\"}\n");
  // The clock spans the whole request, so the lower bound shows that the core waited out the full
  // 300 ms, and the upper one that it did not wait much longer.
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 2000ms);
  json::value hk = json::parse(http(core.socket(), "GET", "/proxies/hk").body);
  EXPECT_EQ(hk.at("alive"), false);
  // A timeout still leaves a history entry, with 0 standing for "no delay".
  EXPECT_EQ(hk.at("history").at(0).at("delay"), 0);
}

TEST_F(StandinDelayTest, FailuresAndBadQueries) {
  LocalHttpServer origin;
  struct Case {
    std::string target;
    int status;
    std::string message;
  };
  // The cases separate a test that ran and failed (503) from a query that is refused (400: no
  // timeout, or one of 40000) and from an unknown proxy (404). An ftp URL counts as a failed test,
  // not as a bad query.
  for (const Case& c :
       {Case{delay_target("REJECT", origin.port(), 1000), 503, "An error occurred in the delay test"},
        Case{"/proxies/hk/delay?url=ftp%3A%2F%2Fx&timeout=1000", 503, "An error occurred in the delay test"},
        Case{"/proxies/hk/delay?url=http%3A%2F%2Fx", 400, "Body invalid"},
        Case{delay_target("hk", origin.port(), 40000), 400, "Body invalid"},
        Case{delay_target("nobody", origin.port(), 1000), 404, "Resource not found"}}) {
    HttpReply reply = http(core.socket(), "GET", c.target);
    EXPECT_EQ(reply.status, c.status) << c.target;
    EXPECT_EQ(json::parse(reply.body).at("message"), c.message.c_str()) << c.target;
  }
  // Three of the cases name the origin's real port, so a zero count shows that none of them got as
  // far as connecting to it.
  EXPECT_EQ(origin.requests(), 0);
}

TEST_F(StandinDelayTest, GroupTestThroughTheSelectedMember) {
  LocalHttpServer origin(5ms);
  EXPECT_EQ(http(core.socket(), "PUT", "/proxies/Proxy", "{\"name\":\"REJECT\"}").status, 204);
  // The origin is up and the same request succeeds two lines later, so this failure comes from the
  // selected member alone.
  EXPECT_EQ(http(core.socket(), "GET", delay_target("Proxy", origin.port(), 1000)).status, 503);
  EXPECT_EQ(http(core.socket(), "PUT", "/proxies/Proxy", "{\"name\":\"hk\"}").status, 204);
  EXPECT_EQ(http(core.socket(), "GET", delay_target("Proxy", origin.port(), 1000)).status, 200);
  json::value group = json::parse(http(core.socket(), "GET", "/proxies/Proxy").body);
  // Both tests are recorded on the group itself, oldest first: the 0 from REJECT, then the delay
  // through hk.
  EXPECT_EQ(group.at("history").as_array().size(), 2u);
  EXPECT_EQ(group.at("history").at(0).at("delay"), 0);
}

TEST_F(StandinDelayTest, GroupDelayMapsAnsweringMembers) {
  LocalHttpServer origin(5ms);
  std::string target =
      "/group/Proxy/delay?url=http%3A%2F%2F127.0.0.1%3A" + std::to_string(origin.port()) + "%2F&timeout=1000";
  json::value delays = json::parse(http(core.socket(), "GET", target).body);
  EXPECT_TRUE(delays.as_object().contains("hk"));
  // A member that fails is left out of the map, not listed with 0.
  EXPECT_FALSE(delays.as_object().contains("REJECT"));
  // A URLTest group tests its own URL, here a closed port.
  HttpReply none =
      http(core.socket(), "GET",
           "/group/Fast/delay?url=http%3A%2F%2F127.0.0.1%3A" + std::to_string(origin.port()) + "%2F&timeout=1000");
  // hk belongs to Fast too and has just answered for this origin, so the 504 shows that the URL in
  // the query was not the one tested.
  EXPECT_EQ(none.status, 504);
  EXPECT_EQ(json::parse(none.body).at("message"), "get delay: all proxies timeout");
}

}  // namespace
}  // namespace standin_test

namespace standin_test {
namespace {

// Start-up health checks decide URLTest and Fallback: the dead first member
// is passed over for the one that answered.
TEST(StandinHealthCheckTest, UrlTestAndFallbackChooseFromDelays) {
  // The origin must listen before the core starts, since its port goes into the config and the
  // checks run at start-up.
  LocalHttpServer origin(5ms);
  TempDir home;
  std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/";
  auto config =
      home.write("config.yaml",
                 "proxies:\n  - {name: dead, type: reject}\n"
                 "  - {name: ok, type: ss, server: 127.0.0.1, port: 1, cipher: aes-128-gcm, password: x}\n"
                 "proxy-groups:\n  - {name: Best, type: url-test, proxies: [dead, ok], url: \"" +
                     url + "\"}\n  - {name: Backup, type: fallback, proxies: [dead, ok], url: \"" + url + "\"}\n");
  CoreProcess core(home, config);
  json::value best;
  json::value backup;
  // The checks finish some time after the core is ready, so this polls for up to 300 rounds of 10
  // ms, about 3 s plus the requests. If the choice never changes, the loop just ends and the
  // expectations below report the last state seen.
  for (int i = 0; i < 300; ++i) {
    best = json::parse(http(core.socket(), "GET", "/group/Best").body);
    backup = json::parse(http(core.socket(), "GET", "/group/Backup").body);
    if (best.at("now") == "ok" && backup.at("now") == "ok") break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(best.at("now"), "ok");
  EXPECT_EQ(backup.at("now"), "ok");
  EXPECT_EQ(best.at("testUrl"), url.c_str());
  json::value dead = json::parse(http(core.socket(), "GET", "/proxies/dead").body);
  EXPECT_EQ(dead.at("extra").at(url).at("alive"), false);
}

// A missing name gives a JSON null; calling at() on that throws, so the test fails there instead
// of reading a wrong record.
json::value listed_record(const json::value& records, const std::string& name) {
  for (const auto& record : records.as_array()) {
    if (record.at("name") == name.c_str()) return record;
  }
  return nullptr;
}

// The large listings are put together from record texts kept between
// replies: each shows a delay test or a choice made after an earlier reply,
// in the tested proxy's record and in the records of groups built on it.
TEST(StandinListingTest, ListingsFollowDelaysAndChoices) {
  LocalHttpServer origin(5ms);
  TempDir home;
  std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/";
  auto config = home.write("config.yaml",
                           "proxies:\n  - {name: dead, type: reject}\n"
                           "  - {name: ok, type: ss, server: 127.0.0.1, port: 1, cipher: aes-128-gcm, password: x}\n"
                           "proxy-groups:\n  - {name: Pick, type: select, proxies: [dead, ok]}\n"
                           "  - {name: Best, type: url-test, proxies: [dead, ok], interval: 0, url: \"" +
                               url + "\"}\n");
  CoreProcess core(home, config);
  // Both lambdas send a new request on every call, so each expectation sees the state of that
  // moment.
  auto proxies = [&] { return json::parse(http(core.socket(), "GET", "/proxies").body).at("proxies"); };
  auto providers = [&] { return json::parse(http(core.socket(), "GET", "/providers/proxies").body).at("providers"); };
  // These first replies are needed, not just a check of the start state: they make the core
  // produce both listings before anything changes, so a record kept too long would show up below.
  EXPECT_EQ(proxies().at("Best").at("now"), "dead");
  EXPECT_EQ(listed_record(providers().at("Best").at("proxies"), "ok").at("history").as_array().size(), 0u);

  std::string test =
      "/group/Best/delay?url=http%3A%2F%2F127.0.0.1%3A" + std::to_string(origin.port()) + "%2F&timeout=1000";
  ASSERT_EQ(http(core.socket(), "GET", test).status, 200);
  // One group test has to show in three records: the choice of Best, the history of ok and the
  // alive flag of dead.
  json::value after_test = proxies();
  EXPECT_EQ(after_test.at("Best").at("now"), "ok");
  EXPECT_EQ(after_test.at("ok").at("history").as_array().size(), 1u);
  EXPECT_EQ(after_test.at("dead").at("alive"), false);
  json::value listed = providers();
  EXPECT_EQ(listed_record(listed.at("Best").at("proxies"), "ok").at("history").as_array().size(), 1u);
  EXPECT_EQ(listed_record(listed.at("default").at("proxies"), "Best").at("now"), "ok");

  // Pick is a select group, so the delay test leaves its choice alone; only the PUT below moves
  // it.
  EXPECT_EQ(listed_record(listed.at("default").at("proxies"), "Pick").at("now"), "dead");
  ASSERT_EQ(http(core.socket(), "PUT", "/proxies/Pick", "{\"name\":\"ok\"}").status, 204);
  EXPECT_EQ(proxies().at("Pick").at("now"), "ok");
  EXPECT_EQ(listed_record(providers().at("default").at("proxies"), "Pick").at("now"), "ok");
}

}  // namespace
}  // namespace standin_test

namespace standin_test {
namespace {

TEST(StandinTlsDelayTest, HttpsUrlsAreTestedOverVerifiedTls) {
  TempDir home;
  fs::path ca = home.path() / "ca.pem";
  TlsServer origin(ca);
  auto config = home.write("config.yaml", "proxies:\n  - {name: hk, type: socks5, server: h, port: 1}\n");
  std::string target =
      "/proxies/hk/delay?url=https%3A%2F%2F127.0.0.1%3A" + std::to_string(origin.port()) + "%2F&timeout=3000";
  {
    // SSL_CERT_FILE, which OpenSSL reads for its default trust store, is set in the child's
    // environment only; the test process keeps its own.
    CoreProcess trusting(home, config, {}, {{"SSL_CERT_FILE", ca.string()}});
    HttpReply reply = http(trusting.socket(), "GET", target);
    EXPECT_EQ(reply.status, 200) << reply.body;
  }
  TempDir other;
  // Nothing creates none.pem, so this core gets no certificate from it. The origin is the same one
  // and still running, which leaves trust as the difference between the 200 above and the 503
  // below. The separate home gives this core its own controller and log.
  CoreProcess strict(other, other.write("config.yaml", "proxies:\n  - {name: hk, type: socks5, server: h, port: 1}\n"),
                     {}, {{"SSL_CERT_FILE", (other.path() / "none.pem").string()}});
  HttpReply refused = http(strict.socket(), "GET", target);
  EXPECT_EQ(refused.status, 503);
}

}  // namespace
}  // namespace standin_test
