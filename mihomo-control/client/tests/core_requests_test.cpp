// Requests against the stand-in core, over the pipe's socket and over TCP:
// the request lines as the core receives them, decoded replies and refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstring>
#include <future>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "platform/environment.hpp"
#include "client_harness.hpp"
#include "mihomo_standin/tests/local_servers.hpp"
#include "error/testing/result_assertions.hpp"
#include "mihomo_standin/tests/local_servers.hpp"
#include "platform/pipe_name.hpp"

namespace mihomo_test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace bj = boost::json;

// Refusals the tests need that the core would not give by itself.
constexpr const char* kFaults = R"([
  {"method":"POST","path":"/restart","status":500,"body":"{\"message\":\"busy\"}"},
  {"method":"POST","path":"/upgrade/ui","status":500,"body":"busy"},
  {"method":"GET","path":"/rules","status":500,"body":""},
  {"method":"GET","path":"/providers/rules","status":500,"body":"{\"error\":\"x\"}"},
  {"method":"GET","path":"/providers/proxies/Broken","status":200,"body":"not json"},
  {"method":"GET","path":"/proxies/NoJson/delay","status":500,"body":"busy"},
  {"method":"POST","path":"/cache/fakeip/flush","status":200,"body":"{\"ignored\":true}"},
  {"method":"GET","path":"/proxies/Slowpoke","delay_ms":1500}
])";

// The "refused: " prefix keeps an error apart from a reply body with the same text. Commands with
// no result to report reply with the JSON text "null".
std::string reply_text(const mihomo::CommandReply& reply) {
  return reply.ok() ? *reply : "refused: " + reply.error().message();
}

// The parts of a request that vary by command. The headers are the same for each case, so the test
// checks them directly.
struct Sent {
  std::string method;
  std::string path;
  std::string query;
  std::string body;
};

// `args` is a std::string because some cases build it at run time from the origin server's port.
struct LineCase {
  const char* command;
  std::string args;
  Sent sent;
};

// Each test runs once per transport against its own origin server, core and client. The member
// order matters: the core needs the origin's port and the client may need the core's, and
// destruction runs in reverse, so the client goes first. A test sends a command through the
// client, then checks the reply, the core's request log, or the state read back from the core.
class CoreRequestsTest : public ::testing::TestWithParam<mihomo::Protocol> {
 protected:
  // The 20 ms is the floor for the delay checks below: a measured delay under 20 would mean that
  // the origin was not really reached.
  standin_test::LocalHttpServer origin{std::chrono::milliseconds(20)};
  Core core{kFaults, origin.port()};
  // The pipe configuration needs no port because the client finds the core by pipe name; over TCP
  // it needs the port this core was given.
  Client client{GetParam() == mihomo::Protocol::LocalSocket ? pipe_config() : tcp_config(core.port())};

  std::string origin_url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(origin.port()) + path;
  }
  std::string encoded_origin_url() const { return "http%3A%2F%2F127.0.0.1%3A" + std::to_string(origin.port()) + "%2F"; }

  // Runs the command and returns what the core received meanwhile.
  std::vector<LoggedRequest> sent_by(const std::string& command, const std::string& args,
                                     std::string* reply = nullptr) {
    // The log is counted before the command and read after its reply, so the difference is what
    // this command sent. That holds as long as nothing else talks to the core in between.
    std::size_t mark = core.requests().size();
    auto answer = client.call(command, bj::parse(args));
    if (reply) *reply = reply_text(answer);
    return core.requests_since(mark);
  }
};

TEST_P(CoreRequestsTest, EveryCommandSendsItsRequestLine) {
  const std::string group = R"("HK 01/β")";
  // The slash must become %2F or it would split the name into two path segments. The space becomes
  // %20, and β becomes its two UTF-8 bytes, CE B2.
  const std::string encoded = "HK%2001%2F%CE%B2";
  // Names in the path have punctuation escaped as well, so `a.b_c~d` becomes `a%2Eb%5Fc%7Ed`, but
  // the connection id keeps its hyphen. The order of query parameters is part of the expectation:
  // delay_group sends `url` first, delay_proxy_by_name sends `timeout` first. The cases share one
  // core, so changes made by one are still there for the next.
  std::vector<LineCase> cases{
      {"get_version", "{}", {"GET", "/version", "", ""}},
      {"flush_fakeip", "{}", {"POST", "/cache/fakeip/flush", "", ""}},
      {"flush_dns", "{}", {"POST", "/cache/dns/flush", "", ""}},
      {"get_connections", "{}", {"GET", "/connections", "", ""}},
      {"close_all_connections", "{}", {"DELETE", "/connections", "", ""}},
      {"close_connection", R"({"connectionId":"0a1b-2c3d"})", {"DELETE", "/connections/0a1b-2c3d", "", ""}},
      {"get_groups", "{}", {"GET", "/group", "", ""}},
      {"get_group_by_name", R"({"groupName":)" + group + "}", {"GET", "/group/" + encoded, "", ""}},
      {"delay_group",
       R"({"groupName":)" + group + R"(,"testUrl":")" + origin_url("/a+b") + R"(","timeout":1500,"keepFixed":false})",
       {"GET", "/group/" + encoded + "/delay", "url=" + encoded_origin_url() + "a%2Bb&timeout=1500", ""}},
      {"get_proxy_providers", "{}", {"GET", "/providers/proxies", "", ""}},
      {"get_proxy_provider_by_name",
       R"({"providerName":"my provider/1"})",
       {"GET", "/providers/proxies/my%20provider%2F1", "", ""}},
      {"update_proxy_provider", R"({"providerName":"a.b_c~d"})", {"PUT", "/providers/proxies/a%2Eb%5Fc%7Ed", "", ""}},
      {"healthcheck_proxy_provider", R"({"providerName":"p"})", {"GET", "/providers/proxies/p/healthcheck", "", ""}},
      {"healthcheck_node_in_provider",
       R"({"providerName":"p 1","proxyName":"n-2","testUrl":")" + origin_url() + R"(","timeout":2500})",
       {"GET", "/providers/proxies/p%201/n%2D2/healthcheck", "url=" + encoded_origin_url() + "&timeout=2500", ""}},
      {"get_proxies", "{}", {"GET", "/proxies", "", ""}},
      {"get_proxy_by_name", R"({"proxyName":"DIRECT"})", {"GET", "/proxies/DIRECT", "", ""}},
      {"select_node_for_group",
       R"({"groupName":)" + group + R"(,"node":"hk"})",
       {"PUT", "/proxies/" + encoded, "", R"({"name":"hk"})"}},
      {"unfixed_proxy", R"({"groupName":"Auto a-b_c.d"})", {"DELETE", "/proxies/Auto%20a%2Db%5Fc%2Ed", "", ""}},
      {"delay_proxy_by_name",
       R"({"proxyName":"DIRECT","testUrl":")" + origin_url() + R"(","timeout":5000})",
       {"GET", "/proxies/DIRECT/delay", "timeout=5000&url=" + encoded_origin_url(), ""}},
      {"get_rules", "{}", {"GET", "/rules", "", ""}},
      {"get_rule_providers", "{}", {"GET", "/providers/rules", "", ""}},
      {"update_rule_provider", R"({"providerName":"r"})", {"PUT", "/providers/rules/r", "", ""}},
      {"get_base_config", "{}", {"GET", "/configs", "", ""}},
      {"reload_config",
       R"({"force":false,"configPath":"C:\\no where\\x.yaml"})",
       {"PUT", "/configs", "force=false", R"({"path":"C:\\no where\\x.yaml"})"}},
      {"patch_base_config", R"({"data":{"mode":"global"}})", {"PATCH", "/configs", "", R"({"mode":"global"})"}},
      {"update_geo", "{}", {"POST", "/configs/geo", "", ""}},
      {"restart", "{}", {"POST", "/restart", "", ""}},
      {"upgrade_core", R"({"channel":"auto","force":true})", {"POST", "/upgrade", "channel=auto&force=true", ""}},
      {"upgrade_ui", "{}", {"POST", "/upgrade/ui", "", ""}},
      {"upgrade_geo", "{}", {"POST", "/upgrade/geo", "", ""}},
  };
  for (const auto& c : cases) {
    // The reply is ignored on purpose: /restart, /upgrade/ui and /rules answer with faults here,
    // and their request lines must be right all the same.
    auto sent = sent_by(c.command, c.args);
    // This has to be an ASSERT, because the checks below index the first entry. It also shows that
    // the command sent exactly one request, with no retry or extra read.
    ASSERT_EQ(sent.size(), 1u) << c.command;
    EXPECT_EQ(sent[0].method, c.sent.method) << c.command;
    EXPECT_EQ(sent[0].path, c.sent.path) << c.command;
    EXPECT_EQ(sent[0].query, c.sent.query) << c.command;
    EXPECT_EQ(sent[0].body, c.sent.body) << c.command;
    // The host is "localhost" on both transports, even over TCP. A missing header reads as an
    // empty string through operator[] and so fails the comparison.
    EXPECT_EQ(sent[0].headers["host"], "localhost") << c.command;
    // The content type is expected on requests without a body too.
    EXPECT_EQ(sent[0].headers["content-type"], "application/json") << c.command;
  }
}

// The steps depend on their order: the group must still point at DIRECT when first read, before
// `hk` is selected, and the mode must still be "rule" before it is patched to global.
TEST_P(CoreRequestsTest, RepliesAreDecodedAndWrittenWithTheFrontEndsKeys) {
  EXPECT_EQ(reply_text(client.call("get_version")), R"({"meta":true,"version":"v1.19.2"})");
  bj::value group = bj::parse(reply_text(client.call("get_group_by_name", bj::parse(R"({"groupName":"HK 01/β"})"))));
  EXPECT_EQ(group.at("name"), "HK 01/β");
  EXPECT_EQ(group.at("now"), "DIRECT");
  EXPECT_TRUE(group.as_object().contains("dialerProxy"));

  bj::value proxies = bj::parse(reply_text(client.call("get_proxies")));
  EXPECT_EQ(proxies.at("proxies").at("hk").at("type"), "Shadowsocks");

  EXPECT_EQ(reply_text(client.call("select_node_for_group", bj::parse(R"({"groupName":"HK 01/β","node":"hk"})"))),
            "null");
  // The selection is read back through the typed client, so this checks the core's state and not
  // just the command's "null" reply.
  auto selected = client.run(client.mihomo().get_group_by_name("HK 01/β"));
  QN_ASSERT_OK(selected);
  EXPECT_EQ(selected->now, "hk");

  bj::value delays =
      bj::parse(reply_text(client.call("delay_group", bj::parse(R"({"groupName":"HK 01/β","testUrl":")" + origin_url() +
                                                                R"(","timeout":2000,"keepFixed":false})"))));
  // DIRECT really fetches from the origin, hence the 20 ms floor.
  EXPECT_GE(delays.at("DIRECT").to_number<int>(), 20);

  bj::value delay =
      bj::parse(reply_text(client.call("delay_proxy_by_name", bj::parse(R"({"proxyName":"DIRECT","testUrl":")" +
                                                                        origin_url() + R"(","timeout":2000})"))));
  EXPECT_GE(delay.at("delay").to_number<int>(), 20);

  bj::value connections = bj::parse(reply_text(client.call("get_connections")));
  // With no open connections the list stays null in the reply and is not turned into an empty
  // array.
  EXPECT_TRUE(connections.at("connections").is_null());
  bj::value config = bj::parse(reply_text(client.call("get_base_config")));
  EXPECT_EQ(config.at("mode"), "rule");
  EXPECT_EQ(reply_text(client.call("patch_base_config", bj::parse(R"({"data":{"mode":"global"}})"))), "null");
  EXPECT_EQ(client.run(client.mihomo().get_base_config())->mode, mihomo::ClashMode::global);
  // The fault rule answers this path with status 200 and a JSON body; "null" shows that the body
  // is dropped.
  EXPECT_EQ(reply_text(client.call("flush_fakeip")), "null");
}

// `text` is compared with the output of reply_text, so errors carry the "refused: " prefix and a
// case may also expect a successful reply.
struct RefusalCase {
  const char* command;
  std::string args;
  std::string text;  // the whole reply, or its start when it ends in "..."
};

TEST_P(CoreRequestsTest, RefusalsBecomeTheOperationsTexts) {
  // The error body decides the text. `{"message":"busy"}` yields just "busy"; a plain `busy` or an
  // empty body cannot be decoded, so the operation's own text and the decoding error appear
  // instead. `{"error":"x"}` is valid JSON without a message, which leaves nothing after the
  // comma. The Broken provider answers 200 with text that is not JSON, so its decoding error comes
  // without "Failed Response".
  std::vector<RefusalCase> cases{
      {"restart", "{}", "refused: Failed Response, busy"},
      {"upgrade_core", R"({"channel":"release","force":false})",
       "refused: Failed Response, already using latest version"},
      {"upgrade_ui", "{}", "refused: Failed Response, upgrade ui failed, error decoding response body: ..."},
      {"get_rules", "{}", "refused: Failed Response, get all rules failed, error decoding response body: ..."},
      {"get_rule_providers", "{}", "refused: Failed Response, "},
      {"get_group_by_name", R"({"groupName":"Nope"})", "refused: Failed Response, Resource not found"},
      {"get_proxy_provider_by_name", R"({"providerName":"Broken"})", "refused: error decoding response body: ..."},
      {"reload_config", R"({"force":true,"configPath":"relative.yaml"})",
       "refused: Failed Response, path is not a absolute path"},
      // A delay test refused with a JSON message counts as timed out.
      {"delay_proxy_by_name", R"({"proxyName":"Unknown X","testUrl":"http://127.0.0.1:1/","timeout":100})",
       R"({"delay":0})"},
      {"delay_proxy_by_name", R"({"proxyName":"DIRECT","testUrl":"http://127.0.0.1:1/","timeout":500})",
       R"({"delay":0})"},
      {"healthcheck_node_in_provider",
       R"({"providerName":"none","proxyName":"x","testUrl":"http://127.0.0.1:1/","timeout":100})", R"({"delay":0})"},
      {"delay_proxy_by_name", R"({"proxyName":"NoJson","testUrl":"http://127.0.0.1:1/","timeout":100})",
       "refused: Failed Response, delay proxy[NoJson] failed, error decoding response body: ..."},
      // A group test never reports 0.
      {"delay_group", R"({"groupName":"Nope","testUrl":"http://127.0.0.1:1/","timeout":100,"keepFixed":false})",
       "refused: Failed Response, Resource not found"},
  };
  for (const auto& c : cases) {
    std::string reply = reply_text(client.call(c.command, bj::parse(c.args)));
    // The text for get_rule_providers ends in a comma and a space, not dots, so it is matched in
    // full and proves that the message part is empty.
    if (c.text.size() > 3 && c.text.substr(c.text.size() - 3) == "...") {
      EXPECT_THAT(reply, StartsWith(c.text.substr(0, c.text.size() - 3))) << c.command;
      EXPECT_GT(reply.size(), c.text.size() - 3) << c.command;
    } else {
      EXPECT_EQ(reply, c.text) << c.command << " " << c.args;
    }
  }
}

// keepFixed turns one command into up to three requests: read the group to learn its pin, run the
// delay test, then select the pinned node again.
TEST_P(CoreRequestsTest, KeepFixedRestoresThePinnedNodeAfterTheGroupTest) {
  const std::string auto_group = R"({"groupName":"Auto a-b_c.d","node":"hk"})";
  // The pin has to be in place first; without it the command would send two requests instead of
  // three.
  ASSERT_EQ(reply_text(client.call("select_node_for_group", bj::parse(auto_group))), "null");
  std::string reply;
  auto sent =
      sent_by("delay_group",
              R"({"groupName":"Auto a-b_c.d","testUrl":"http://ignored/","timeout":2000,"keepFixed":true})", &reply);
  // The reply is printed on failure because a refusal at any step shortens the sequence.
  ASSERT_EQ(sent.size(), 3u) << reply;
  EXPECT_EQ(sent[0].method + " " + sent[0].path, "GET /group/Auto%20a%2Db%5Fc%2Ed");
  EXPECT_EQ(sent[1].method + " " + sent[1].path, "GET /group/Auto%20a%2Db%5Fc%2Ed/delay");
  // The name in this body comes from the group read in the first request, as the command's
  // arguments do not mention `hk`.
  EXPECT_EQ(sent[2].method + " " + sent[2].path + " " + sent[2].body,
            R"(PUT /proxies/Auto%20a%2Db%5Fc%2Ed {"name":"hk"})");
  EXPECT_GE(bj::parse(reply).at("DIRECT").to_number<int>(), 20);
  // The pin is read from the core itself, which shows that the last request took effect.
  EXPECT_EQ(client.run(client.mihomo().get_group_by_name("Auto a-b_c.d"))->fixed, "hk");

  // Without a pin the group is read and tested, nothing selected.
  ASSERT_EQ(reply_text(client.call("unfixed_proxy", bj::parse(R"({"groupName":"Auto a-b_c.d"})"))), "null");
  // Two requests are the group read and the delay test; a third would be an unwanted selection.
  EXPECT_EQ(
      sent_by("delay_group", R"({"groupName":"Auto a-b_c.d","testUrl":"u","timeout":2000,"keepFixed":true})").size(),
      2u);
  // An unknown group fails on the read; no test is sent.
  auto unknown = sent_by("delay_group", R"({"groupName":"Nope","testUrl":"u","timeout":100,"keepFixed":true})", &reply);
  EXPECT_EQ(reply, "refused: Failed Response, Resource not found");
  // A second entry would mean that the delay test was sent although the group read had failed.
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].path, "/group/Nope");
}

// The core un-pins the group before it tests; a test in which no member
// answers must not cost the user the pin either.
TEST(CoreGroupTestTest, KeepFixedRestoresThePinAlsoWhenNoMemberAnswers) {
  // Port 1 on loopback is where the group's members are tested, and no server answers there, so
  // the whole group test fails.
  Core unreachable("[]", 1);
  Client client(tcp_config(unreachable.port()));
  ASSERT_EQ(reply_text(client.call("select_node_for_group", bj::parse(R"({"groupName":"Auto a-b_c.d","node":"hk"})"))),
            "null");
  std::string reply = reply_text(client.call(
      "delay_group",
      bj::parse(R"({"groupName":"Auto a-b_c.d","testUrl":"http://127.0.0.1:1/","timeout":1000,"keepFixed":true})")));
  // The caller still gets the error of the delay test; restoring the pin does not replace it with
  // success.
  EXPECT_EQ(reply, "refused: Failed Response, get delay: all proxies timeout");
  auto group = client.run(client.mihomo().get_group_by_name("Auto a-b_c.d"));
  QN_ASSERT_OK(group) << group.error().message();
  EXPECT_EQ(group->fixed, "hk");
}

// The fault rule holds this reply back for 1500 ms and the client gives up after 300. The 1200 ms
// limit lies between the two, so passing it shows that the client stopped waiting instead of
// receiving the late answer.
TEST_P(CoreRequestsTest, AnswersLaterThanTheTimeoutFail) {
  mihomo::MihomoConfig config = GetParam() == mihomo::Protocol::LocalSocket ? pipe_config() : tcp_config(core.port());
  config.timeout = std::chrono::milliseconds(300);
  // The timeout is part of the configuration a client is built with, so the test makes its own
  // client rather than using the fixture's.
  Client impatient(config);
  auto started = std::chrono::steady_clock::now();
  auto reply = impatient.call("get_proxy_by_name", bj::parse(R"({"proxyName":"Slowpoke"})"));
  EXPECT_EQ(reply_text(reply), "refused: error sending request: operation timed out");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1200));
}

// The suffix names the transport in the test output, so a failure under "Pipe" but not "Tcp"
// points at the transport rather than the command.
INSTANTIATE_TEST_SUITE_P(Transports, CoreRequestsTest,
                         ::testing::Values(mihomo::Protocol::LocalSocket, mihomo::Protocol::Http),
                         [](const auto& info) { return info.param == mihomo::Protocol::LocalSocket ? "Pipe" : "Tcp"; });

// A wrong secret and no secret give the same refusal. get_version passes the raw body on,
// including its final newline, while get_rule_providers extracts the message.
TEST(CoreTcpTest, TheSecretAuthenticatesAndTheHostIsChecked) {
  Core core;
  // The version read passes the refusal's body on as the core sent it.
  Client wrong(tcp_config(core.port(), "not it"));
  EXPECT_EQ(reply_text(wrong.call("get_version")), "refused: Failed Response, {\"message\":\"Unauthorized\"}\n");
  Client none(tcp_config(core.port(), std::nullopt));
  EXPECT_EQ(reply_text(none.call("get_version")), "refused: Failed Response, {\"message\":\"Unauthorized\"}\n");
  EXPECT_EQ(reply_text(none.call("get_rule_providers")), "refused: Failed Response, Unauthorized");

  Client right(tcp_config(core.port()));
  // This success comes before the host checks, so the refusals that follow can be put down to the
  // host and not to the secret.
  EXPECT_EQ(reply_text(right.call("get_version")), R"({"meta":true,"version":"v1.19.2"})");
  // A host that would carry the request elsewhere once in the URL is refused.
  for (const char* host : {"127.0.0.1@evil", "evil/x", "a?b", "a#b"}) {
    right.mihomo().update_external_host(host);
    EXPECT_EQ(reply_text(right.call("get_version")),
              fmt::format("refused: error sending request: invalid controller host `{}`", host));
  }
}

// The proxies read passes a refusal's body on untouched; the two provider
// reads take the message of the core's error object.
TEST(CoreReadRefusalTest, ProxiesKeepTheBodyProvidersTakeItsMessage) {
  // The space after the closing brace is deliberate: it survives when the body is passed on
  // untouched, but would vanish if the JSON were parsed and written again.
  Core core(R"([
    {"method":"GET","path":"/proxies","status":503,"body":"{\"message\":\"busy\"} "},
    {"method":"GET","path":"/providers/proxies","status":503,"body":"{\"message\":\"busy\"} "},
    {"method":"GET","path":"/providers/rules","status":500,"body":""}
  ])");
  Client client(tcp_config(core.port()));
  struct Case {
    const char* command;
    std::string text;
  };
  for (const Case& c : {Case{"get_proxies", R"(refused: Failed Response, {"message":"busy"} )"},
                        Case{"get_proxy_providers", "refused: Failed Response, busy"}}) {
    EXPECT_EQ(reply_text(client.call(c.command)), c.text) << c.command;
  }
  // An empty body holds no error object to take a message from, so the operation's own text and
  // the decoding error are used.
  EXPECT_THAT(reply_text(client.call("get_rule_providers")),
              StartsWith("refused: Failed Response, get all rule providers failed, error decoding response body: "));
}

// No core is started, and the runtime directory points at an empty temporary one, so there is no
// socket to find.
TEST(CorePipeTest, AMissingPipeFailsAtOnce) {
  standin_test::TempDir home;
  platform::set_environment_variable("XDG_RUNTIME_DIR", home.path().string());
  mihomo::MihomoConfig config = pipe_config();
  config.socket_path = "\\\\.\\pipe\\nobody-serves-this";
  Client client(config);
  auto started = std::chrono::steady_clock::now();
  EXPECT_THAT(reply_text(client.call("get_version")), StartsWith("refused: error sending request: "));
  // The limit shows that a missing endpoint is reported straight away, without a long wait for it
  // to appear.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
}

// A listener of another user at the pipe's endpoint: created by root, then
// listening after dropping to "nobody", which is what the kernel reports.
// Windows would need a second account to serve the pipe as.
#ifndef _WIN32
pid_t foreign_listener(const fs::path& path) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying one byte less than the array holds keeps the final zero of the cleared structure, so
  // the path stays terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  // Binding comes before the user change because it creates the socket file in a directory that
  // belongs to root.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) ::_exit(1);
  // The user must change before listen(), since Linux records the listener's credentials at that
  // call and reports them to connecting clients.
  if (::setuid(65534) != 0) ::_exit(2);
  if (::listen(fd, 8) != 0) ::_exit(3);
  // The process must stay alive to keep the socket open. It does not accept connections; clients
  // wait in the backlog, which is enough for them to read the peer's user.
  for (;;) ::pause();
}

TEST(CorePipeTest, AServerOfAnotherUserIsRefusedBeforeAnythingIsSent) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  standin_test::TempDir home;
  platform::set_environment_variable("XDG_RUNTIME_DIR", home.path().string());
  // The path depends on XDG_RUNTIME_DIR, so it is computed after the variable is set; client and
  // listener then meet at the same socket.
  auto path = platform::pipe_path(kPipeName);
  QN_ASSERT_OK(path);
  pid_t server = foreign_listener(*path);
  ASSERT_TRUE(eventually([&] { return fs::exists(*path); }));
  // The file appears at bind(), slightly before listen(). Connecting in that gap would be refused
  // for another reason, so the child gets a moment to finish.
  std::this_thread::sleep_for(50ms);
  {
    // The inner block destroys the client before the listener is killed.
    Client client(pipe_config());
    EXPECT_THAT(
        reply_text(client.call("get_version")),
        StartsWith(fmt::format("refused: error sending request: pipe {} is served by another user", kPipeName)));
    MessageSink sink;
    // The stream path wraps the same refusal in its own text, so the pipe name appears twice. The
    // sink's resolver is needed because without one the command would already fail on its
    // `onMessage` argument.
    EXPECT_THAT(reply_text(client.call("ws_logs", bj::parse(R"({"level":"info","onMessage":"c"})"), sink.resolver())),
                StartsWith(fmt::format("refused: Failed Response, Failed to connect to named pipe: {}, pipe {} is "
                                       "served by another user",
                                       kPipeName, kPipeName)));
  }
  ::kill(server, SIGKILL);
  ::waitpid(server, nullptr, 0);
}
#endif

}  // namespace
}  // namespace mihomo_test
