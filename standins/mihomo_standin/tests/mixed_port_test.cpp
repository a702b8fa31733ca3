// The mixed port: curl through HTTP and SOCKS5 to a local origin, sessions
// visible in /connections and closed by DELETE.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include <boost/json/parse.hpp>

#include "core_process.hpp"
#include "local_servers.hpp"

namespace standin_test {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

constexpr const char* kNoCurl = "no curl program on this system (a Wine prefix has no curl.exe)";

// Gives each test its own core with a mixed port and its own origin. Members are built in the
// order declared: the core's initialiser writes its configuration into home and needs port to be
// set, so both must stay above it.
class StandinMixedPortTest : public ::testing::Test {
 protected:
  TempDir home;
  unsigned short port = free_port();
  // Loopback destinations go out directly and everything else is rejected, so a test picks the
  // outcome by the address it asks for.
  CoreProcess core{home, home.write("config.yaml", "mixed-port: " + std::to_string(port) +
                                                       "\nrules:\n  - IP-CIDR,127.0.0.0/8,DIRECT\n  - MATCH,REJECT\n")};
  LocalHttpServer origin;

  std::string origin_url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(origin.port()) + path;
  }
  // Asks over the control socket rather than the mixed port, so the query does not pass through
  // the proxy it reports on.
  json::value connections() { return json::parse(http(core.socket(), "GET", "/connections").body); }

  // Waits until one session is listed with the origin's first bytes passed
  // on, and returns it.
  json::value await_connection() {
    // Tries 500 times with 5 ms between tries, so it waits at least 2.5 s before giving up.
    for (int i = 0; i < 500; ++i) {
      json::value snapshot = connections();
      const json::value& list = snapshot.at("connections");
      // The list is null rather than an empty array when no session is open, so its kind is
      // checked before element 0 is read. Waiting for a download count above zero means that reply
      // bytes have already passed through the core.
      if (list.is_array() && list.at(0).at("download").as_int64() > 0) return list.at(0);
      std::this_thread::sleep_for(5ms);
    }
    // Becomes a JSON null, which the caller tells from a session with is_object().
    return nullptr;
  }
};

// One proxy kind: name goes into the test's name, scheme into curl's proxy URL, and type is the
// text expected in the session's metadata.
struct ProxyCase {
  const char* name;
  std::string scheme;
  std::string type;
};

// GoogleTest finds this overload by the argument's type and prints the name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.name; }

// Adds the parameter to the fixture, so TEST_P cases run once for each proxy kind while TEST_F
// cases on the base fixture run once.
class StandinMixedPortProxies : public StandinMixedPortTest, public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(StandinMixedPortProxies, CurlReachesTheOrigin) {
  if (curl_program().empty()) GTEST_SKIP() << kNoCurl;
  std::string proxy = GetParam().scheme + "://127.0.0.1:" + std::to_string(port);
  // The -s option keeps curl's progress meter quiet, and --max-time ends a stuck transfer after 5
  // seconds with a nonzero exit code.
  Exit curl = run_to_exit(curl_program(), {"-s", "--max-time", "5", "-x", proxy, origin_url("/")});
  EXPECT_EQ(curl.code, 0);
  EXPECT_EQ(curl.output, "hello from origin");
  json::value snapshot = connections();
  // The body alone is 17 bytes, so a larger total shows that the response head is counted too. The
  // totals are read after curl has exited, so they must outlast the session.
  EXPECT_GT(snapshot.at("downloadTotal").as_int64(), 17);
  EXPECT_GT(snapshot.at("uploadTotal").as_int64(), 0);
  // The rule is written IP-CIDR in the configuration but logged as IPCIDR.
  EXPECT_THAT(core.output(), ::testing::HasSubstr("match IPCIDR(127.0.0.0/8) using DIRECT"));
}

TEST_P(StandinMixedPortProxies, OpenSessionIsListedAndClosedByDelete) {
  if (curl_program().empty()) GTEST_SKIP() << kNoCurl;
  std::string proxy = GetParam().scheme + "://127.0.0.1:" + std::to_string(port);
  Exit curl;
  // The /hold reply never completes, so curl blocks until its session is closed or 10 seconds
  // pass; it needs a thread of its own while the test queries the core. The result in curl may be
  // read only after join().
  std::thread client([&] {
    curl = run_to_exit(curl_program(), {"-s", "--max-time", "10", "-x", proxy, origin_url("/hold")});
  });
  json::value session = await_connection();
  ASSERT_TRUE(session.is_object());
  const json::value& metadata = session.at("metadata");
  EXPECT_EQ(metadata.at("type"), GetParam().type.c_str());
  EXPECT_EQ(metadata.at("network"), "tcp");
  EXPECT_EQ(metadata.at("inboundName"), "DEFAULT-MIXED");
  EXPECT_EQ(metadata.at("destinationIP"), "127.0.0.1");
  // The port is reported as a JSON string, not a number, hence the conversion.
  EXPECT_EQ(metadata.at("destinationPort"), std::to_string(origin.port()).c_str());
  EXPECT_EQ(session.at("chains"), json::parse(R"(["DIRECT"])"));
  EXPECT_EQ(session.at("rule"), "IPCIDR");
  std::string id(session.at("id").as_string());
  // Timed from just before the DELETE until curl has ended. Staying under 3 s, well short of
  // curl's 10 s limit, shows that the DELETE ended the transfer and not the timeout.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(http(core.socket(), "DELETE", "/connections/" + id).status, 204);
  client.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // Only 10 of the announced 1000000 bytes arrived, so curl reports failure although it has
  // printed what it received.
  EXPECT_NE(curl.code, 0);
  EXPECT_EQ(curl.output, "first part");
  EXPECT_TRUE(connections().at("connections").is_null());
}

// The lambda supplies the last part of each test name, as in
// Inbounds/StandinMixedPortProxies.CurlReachesTheOrigin/Socks5. GoogleTest wants these names
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Inbounds, StandinMixedPortProxies,
                         ::testing::Values(ProxyCase{"HttpAbsoluteForm", "http", "HTTP"},
                                           ProxyCase{"Socks5", "socks5", "Socks5"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StandinMixedPortTest, ConnectTunnelIsTypedHttps) {
  if (curl_program().empty()) GTEST_SKIP() << kNoCurl;
  // The -p option makes curl open a CONNECT tunnel even for a plain http URL, which it would
  // otherwise send to the proxy in absolute form.
  Exit curl = run_to_exit(curl_program(), {"-s", "--max-time", "5", "-p", "-x",
                                           "http://127.0.0.1:" + std::to_string(port), origin_url("/")});
  EXPECT_EQ(curl.code, 0);
  EXPECT_EQ(curl.output, "hello from origin");
}

TEST_F(StandinMixedPortTest, RejectedDestinationNeverReachesAnOrigin) {
  if (curl_program().empty()) GTEST_SKIP() << kNoCurl;
  // With an HTTP proxy curl hands over the host name unresolved, so the core sees blocked.invalid
  // and falls through to MATCH. The -w option prints the status after the body, so an output of
  // exactly 502 also means an empty body.
  Exit curl = run_to_exit(curl_program(), {"-s", "--max-time", "5", "-w", "%{http_code}", "-x",
                                           "http://127.0.0.1:" + std::to_string(port), "http://blocked.invalid/"});
  EXPECT_EQ(curl.output, "502");
  EXPECT_THAT(core.output(), ::testing::HasSubstr("--> blocked.invalid:80 match Match using REJECT"));
}

TEST_F(StandinMixedPortTest, PortShowsInConfigsAndPatchMovesIt) {
  if (curl_program().empty()) GTEST_SKIP() << kNoCurl;
  EXPECT_EQ(json::parse(http(core.socket(), "GET", "/configs").body).at("mixed-port"), port);
  unsigned short next = free_port();
  // The change applies to the running process: the same core then reports the new port and serves
  // curl on it, with no restart.
  EXPECT_EQ(http(core.socket(), "PATCH", "/configs", "{\"mixed-port\":" + std::to_string(next) + "}").status, 204);
  EXPECT_EQ(json::parse(http(core.socket(), "GET", "/configs").body).at("mixed-port"), next);
  Exit curl = run_to_exit(curl_program(),
                          {"-s", "--max-time", "5", "-x", "http://127.0.0.1:" + std::to_string(next), origin_url("/")});
  EXPECT_EQ(curl.output, "hello from origin");
}

}  // namespace
}  // namespace standin_test

namespace standin_test {
namespace {

// The first two calls pair each port with its own protocol and the next two cross them. The
// configuration has no rules, yet the origin is still reached.
TEST(StandinInboundsTest, SeparateHttpAndSocksPortsSpeakOnlyTheirProtocol) {
  if (curl_program().empty()) GTEST_SKIP() << kNoCurl;
  TempDir home;
  LocalHttpServer origin;
  unsigned short http_port = free_port();
  unsigned short socks_port = free_port();
  CoreProcess core(home, home.write("config.yaml", "port: " + std::to_string(http_port) +
                                                       "\nsocks-port: " + std::to_string(socks_port) + "\n"));
  std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/";
  auto through = [&](const std::string& proxy) {
    // Crossed protocols may fail at once or stall; the 3 second limit covers both, and either way
    // the output is empty.
    return run_to_exit(curl_program(), {"-s", "--max-time", "3", "-x", proxy, url}).output;
  };
  EXPECT_EQ(through("http://127.0.0.1:" + std::to_string(http_port)), "hello from origin");
  EXPECT_EQ(through("socks5://127.0.0.1:" + std::to_string(socks_port)), "hello from origin");
  EXPECT_EQ(through("socks5://127.0.0.1:" + std::to_string(http_port)), "");
  EXPECT_EQ(through("http://127.0.0.1:" + std::to_string(socks_port)), "");
  json::value running = json::parse(http(core.socket(), "GET", "/configs").body);
  EXPECT_EQ(running.at("port"), http_port);
  EXPECT_EQ(running.at("socks-port"), socks_port);
  // A listener that is not configured reads as 0 rather than being left out.
  EXPECT_EQ(running.at("mixed-port"), 0);
}

// Follows one mixed port through three listen addresses: loopback by default, then a named
// address, then the wildcard. Only the address changes; the port stays the same throughout.
TEST(StandinInboundsTest, AllowLanAndBindAddressChooseTheListenAddress) {
  TempDir home;
  unsigned short port = free_port();
  CoreProcess core(home, home.write("config.yaml", "mixed-port: " + std::to_string(port) + "\n"));
  EXPECT_THAT(core.output(),
              ::testing::HasSubstr("Mixed(http+socks) proxy listening at: 127.0.0.1:" + std::to_string(port)));
  EXPECT_EQ(http(core.socket(), "PATCH", "/configs", "{\"allow-lan\":true,\"bind-address\":\"127.0.0.2\"}").status,
            204);
  EXPECT_THAT(core.output(),
              ::testing::HasSubstr("Mixed(http+socks) proxy listening at: 127.0.0.2:" + std::to_string(port)));
  // Sends bind-address alone, so allow-lan keeps the true set by the PATCH before it.
  EXPECT_EQ(http(core.socket(), "PATCH", "/configs", "{\"bind-address\":\"*\"}").status, 204);
  // The wildcard may be logged in its IPv6 or its IPv4 form, and either is accepted.
  EXPECT_THAT(
      core.output(),
      ::testing::AnyOf(::testing::HasSubstr("Mixed(http+socks) proxy listening at: [::]:" + std::to_string(port)),
                       ::testing::HasSubstr("Mixed(http+socks) proxy listening at: 0.0.0.0:" + std::to_string(port))));
  // The setting reads back as written, not as the address it was turned into.
  EXPECT_EQ(json::parse(http(core.socket(), "GET", "/configs").body).at("bind-address"), "*");
}

}  // namespace
}  // namespace standin_test

namespace standin_test {
namespace {

TEST(StandinInboundsTest, BusyPortIsLoggedAndReadsZero) {
  TempDir home;
  boost::asio::io_context io;
  // Binds and listens at once, and stays in scope to the end of the test, so the port is already
  // taken when the core tries to listen on it.
  boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  std::string port = std::to_string(taken.local_endpoint().port());
  CoreProcess core(home, home.write("config.yaml", "mixed-port: " + port + "\n"));
  // Go's text is the system's message; Linux's is checked whole.
#ifdef _WIN32
  const std::string reason = ": bind: ";
#else
  // The closing quote pins the end of the message, so extra text after the reason would fail the
  // check.
  const std::string reason = ": bind: address already in use\"";
#endif
  EXPECT_THAT(core.output(),
              ::testing::HasSubstr(
                  "level=error msg=\"Start Mixed(http+socks) server error: listen tcp 127.0.0.1:" + port + reason));
  // The failed listener reads as 0 instead of the configured port, and the core keeps running and
  // answering requests.
  EXPECT_EQ(json::parse(http(core.socket(), "GET", "/configs").body).at("mixed-port"), 0);
}

TEST(StandinInboundsTest, ReloadChangesPortsOnlyWithForce) {
  TempDir home;
  unsigned short first = free_port();
  unsigned short second = free_port();
  CoreProcess core(home, home.write("config.yaml", "mixed-port: " + std::to_string(first) + "\n"));
  // Differs from the first file in both mode and port, so a reload that applies just one of them
  // can be seen.
  auto next = home.write("next.yaml", "mode: global\nmixed-port: " + std::to_string(second) + "\n");
  // generic_string() uses forward slashes, so a Windows path needs no backslash escapes inside the
  // JSON text.
  std::string body = "{\"path\":\"" + next.generic_string() + "\"}";
  EXPECT_EQ(http(core.socket(), "PUT", "/configs", body).status, 204);
  json::value kept = json::parse(http(core.socket(), "GET", "/configs").body);
  // Without force the new mode is taken over but the listener stays on the first port.
  EXPECT_EQ(kept.at("mixed-port"), first);
  EXPECT_EQ(kept.at("mode"), "global");
  // The same body as before, so the query parameter alone accounts for the move to the second
  // port.
  EXPECT_EQ(http(core.socket(), "PUT", "/configs?force=true", body).status, 204);
  EXPECT_EQ(json::parse(http(core.socket(), "GET", "/configs").body).at("mixed-port"), second);
}

}  // namespace
}  // namespace standin_test

namespace standin_test {
namespace {

TEST(StandinRuleSetTest, SessionsMatchRuleProviderEntries) {
  if (curl_program().empty()) GTEST_SKIP() << kNoCurl;
  TempDir home;
  LocalHttpServer origin;
  unsigned short port = free_port();
  // One comment line and one network, which is why a ruleCount of 1 is expected below.
  home.write("rules/local.txt", "# loopback\n127.0.0.0/8\n");
  CoreProcess core(home,
                   home.write("config.yaml",
                              "mixed-port: " + std::to_string(port) +
                                  "\nrule-providers:\n  local:\n    type: file\n    behavior: ipcidr\n"
                                  "    format: text\n    path: rules/local.txt\n"
                                  "  names:\n    type: inline\n    behavior: domain\n"
                                  "    payload: ['+.example.com']\n"
                                  "rules:\n  - RULE-SET,names,REJECT\n  - RULE-SET,local,DIRECT\n  - MATCH,REJECT\n"));
  json::value providers;
  // The file's rules may not be loaded yet when the core starts answering, so this polls up to 200
  // times at 10 ms steps, about 2 s. On a timeout it just goes on, and the ruleCount check near
  // the end reports the failure.
  for (int i = 0; i < 200; ++i) {
    providers = json::parse(http(core.socket(), "GET", "/providers/rules").body).at("providers");
    if (providers.at("local").at("ruleCount") == 1) break;
    std::this_thread::sleep_for(10ms);
  }
  Exit curl = run_to_exit(curl_program(), {"-s", "--max-time", "5", "-x", "http://127.0.0.1:" + std::to_string(port),
                                           "http://127.0.0.1:" + std::to_string(origin.port()) + "/"});
  EXPECT_EQ(curl.output, "hello from origin");
  EXPECT_THAT(core.output(), ::testing::HasSubstr("match RuleSet(local) using DIRECT"));
  run_to_exit(curl_program(),
              {"-s", "--max-time", "5", "-x", "http://127.0.0.1:" + std::to_string(port), "http://www.example.com/"});
  EXPECT_THAT(core.output(), ::testing::HasSubstr("--> www.example.com:80 match RuleSet(names) using REJECT"));
  EXPECT_EQ(providers.at("local").at("ruleCount"), 1);
  // The API has its own spellings: format text reads back as TextRule and behavior ipcidr as
  // IPCIDR.
  EXPECT_EQ(providers.at("local").at("format"), "TextRule");
  EXPECT_EQ(providers.at("local").at("behavior"), "IPCIDR");
  EXPECT_EQ(providers.at("names").at("vehicleType"), "Inline");
  EXPECT_EQ(providers.at("names").at("payload"), json::parse(R"(["+.example.com"])"));
}

}  // namespace
}  // namespace standin_test

namespace standin_test {
namespace {

// Names of the configuration's hosts table are dialled at their address,
// through every proxy kind; names outside it still fail without DNS.
TEST(StandinHostsTest, HostsNamesResolveBeforeDns) {
  if (curl_program().empty()) GTEST_SKIP() << kNoCurl;
  TempDir home;
  const unsigned short port = free_port();
  // Covers both forms of an entry, a single address and a list. The second name is in mixed case
  // here but requested in lower case below, so the lookup must ignore case.
  CoreProcess core{home, home.write("config.yaml", "mixed-port: " + std::to_string(port) +
                                                       "\nhosts:\n  origin.quenor.test: 127.0.0.1\n"
                                                       "  Listed.Quenor.Test: [127.0.0.1, 127.0.0.2]\n"
                                                       "rules:\n  - MATCH,DIRECT\n")};
  LocalHttpServer origin;
  // With socks5h curl passes the name to the proxy, where plain socks5 would resolve it in curl
  // and bypass the hosts table. An HTTP proxy gets the name in any case.
  for (const std::string scheme : {"http", "socks5h"}) {
    for (const std::string name : {"origin.quenor.test", "listed.quenor.test"}) {
      const std::string url = "http://" + name + ":" + std::to_string(origin.port()) + "/";
      Exit curl = run_to_exit(curl_program(),
                              {"-s", "--max-time", "5", "-x", scheme + "://127.0.0.1:" + std::to_string(port), url});
      EXPECT_EQ(curl.output, "hello from origin") << scheme << " " << name;
    }
  }
  // The port is the live origin's and the rule allows all destinations, so what stops this request
  // is the name. The check only rules out the origin's text, which leaves room for an error body
  // from the proxy.
  Exit missing = run_to_exit(curl_program(), {"-s", "--max-time", "5", "-x", "http://127.0.0.1:" + std::to_string(port),
                                              "http://absent.quenor.test:" + std::to_string(origin.port()) + "/"});
  EXPECT_NE(missing.output, "hello from origin");
}

}  // namespace
}  // namespace standin_test
