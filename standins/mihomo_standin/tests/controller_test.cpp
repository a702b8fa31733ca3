// The control API of a running core: transports, auth, reload, selection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <thread>

#include <boost/json/parse.hpp>

#include "core_process.hpp"
#include "local_servers.hpp"

namespace standin_test {
namespace {

namespace json = boost::json;
using ::testing::HasSubstr;

// Shared by most tests below, which rely on its details: hk is the first member of Proxy and so
// its initial choice, jp is the node they switch to, Auto is a url-test group that can be pinned,
// and the two rules are read back by index. Some tests append further top-level keys to the text,
// so it must end with a newline.
constexpr const char* kConfig = R"(mixed-port: 0
log-level: info
proxies:
  - {name: hk, type: ss, server: 127.0.0.1, port: 8388, cipher: aes-128-gcm, password: x}
  - {name: jp, type: vmess, server: 127.0.0.1, port: 443, uuid: 00000000-0000-0000-0000-000000000000}
proxy-groups:
  - {name: Proxy, type: select, proxies: [hk, jp, DIRECT]}
  - {name: Auto, type: url-test, proxies: [hk, jp], url: "http://127.0.0.1:1/", interval: 0}
rules:
  - DOMAIN-SUFFIX,example.com,Proxy
  - MATCH,DIRECT
)";

// The parser throws on text that is not JSON, so a plain-text reply fails the calling test instead
// of comparing as an empty value.
json::value body_of(const HttpReply& reply) { return json::parse(reply.body); }

// GoogleTest builds a new fixture for each test, so selections, caches and sockets left in one
// home directory do not reach the next test.
class StandinControllerTest : public ::testing::Test {
 protected:
  TempDir home;
  // Members are initialised in declaration order, so home must stay above this line, which writes
  // into it.
  fs::path config = home.write("config.yaml", kConfig);
};

TEST_F(StandinControllerTest, VersionAnswersOverTheSocket) {
  CoreProcess core(home, config);
  HttpReply reply = http(core.socket(), "GET", "/version");
  EXPECT_EQ(reply.status, 200);
  // Compared as raw text, so the key order and the trailing newline are part of the expectation.
  EXPECT_EQ(reply.body, "{\"meta\":true,\"version\":\"v1.19.2\"}\n");
#ifdef _WIN32
  std::string quoted_name;  // the log quotes the message, doubling its backslashes
  // A name with two leading backslashes shows four in the log.
  for (char c : core.socket().socket.string()) quoted_name += c == '\\' ? std::string("\\\\") : std::string(1, c);
  EXPECT_THAT(core.output(), HasSubstr("msg=\"RESTful API pipe listening at: " + quoted_name + "\""));
#else
  EXPECT_THAT(core.output(), HasSubstr("msg=\"RESTful API unix listening at: " + (home.path() / "ctl.sock").string()));
  // Masking with all permission bits and comparing for equality also proves that group and others
  // have no access.
  EXPECT_EQ(fs::status(home.path() / "ctl.sock").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST_F(StandinControllerTest, SecretGuardsTcpButNotTheSocket) {
  unsigned short port = free_port();
  CoreProcess core(home, config, {"-ext-ctl", "127.0.0.1:" + std::to_string(port), "-secret", "s3cret"});
  // An empty socket path together with a port makes this a TCP endpoint.
  Endpoint tcp{{}, port};
  EXPECT_EQ(http(tcp, "GET", "/version").status, 401);
  // The refusal has a JSON body, so a client can read the reason in the same way as for other API
  // errors.
  EXPECT_EQ(http(tcp, "GET", "/version").body, "{\"message\":\"Unauthorized\"}\n");
  EXPECT_EQ(http(tcp, "GET", "/version", "", {{"Authorization", "Bearer wrong"}}).status, 401);
  EXPECT_EQ(http(tcp, "GET", "/version?token=s3cret").status, 401);  // token counts on WebSocket only
  EXPECT_EQ(http(tcp, "GET", "/version", "", {{"Authorization", "Bearer s3cret"}}).status, 200);
  // The request that got 401 over TCP passes here without a header, although the same process has
  // a secret set.
  EXPECT_EQ(http(core.socket(), "GET", "/version").status, 200);
  // Receiving one message proves that the query token was accepted for the WebSocket upgrade; the
  // connections stream sends its first message at once, so this does not wait for an interval.
  EXPECT_EQ(websocket_messages(tcp, "/connections?token=s3cret", 1).size(), 1u);
}

TEST_F(StandinControllerTest, RouterErrors) {
  CoreProcess core(home, config);
  // Three kinds of miss: an unknown path gets a plain-text 404, a known path with the wrong method
  // gets 405, and a known route with an unknown proxy name gets a JSON 404.
  HttpReply unknown = http(core.socket(), "GET", "/nowhere");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, "404 page not found\n");
  EXPECT_EQ(http(core.socket(), "POST", "/version").status, 405);
  HttpReply missing = http(core.socket(), "GET", "/proxies/nobody");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "{\"message\":\"Resource not found\"}\n");
}

TEST_F(StandinControllerTest, SelectedNodeReadsBackAndSurvivesRestart) {
  {
    // The inner scope ends this process before the next one starts on the same home directory, so
    // the choice can reach the second process only through what was stored on disk.
    CoreProcess core(home, config);
    EXPECT_EQ(body_of(http(core.socket(), "GET", "/group/Proxy")).at("now"), "hk");
    EXPECT_EQ(http(core.socket(), "PUT", "/proxies/Proxy", "{\"name\":\"jp\"}").status, 204);
    json::value group = body_of(http(core.socket(), "GET", "/proxies/Proxy"));
    EXPECT_EQ(group.at("now"), "jp");
    EXPECT_EQ(group.at("type"), "Selector");
    // The member list keeps the order of the configuration, and choosing jp does not move it to
    // the front.
    EXPECT_EQ(group.at("all"), json::parse(R"(["hk","jp","DIRECT"])"));
  }
  CoreProcess again(home, config);
  // Without a stored choice this would read hk, the first member.
  EXPECT_EQ(body_of(http(again.socket(), "GET", "/group/Proxy")).at("now"), "jp");
}

TEST_F(StandinControllerTest, SelectionRefusals) {
  CoreProcess core(home, config);
  struct Case {
    std::string target;
    std::string body;
    int status;
    std::string message;
  };
  // The four refusals are told apart by message: a name that is not a member, a target that exists
  // but is a plain proxy, an empty body, and a target that does not exist. Only the last one is a
  // 404.
  for (const Case& c : {Case{"/proxies/Proxy", "{\"name\":\"nowhere\"}", 400, "Selector update error: proxy not exist"},
                        Case{"/proxies/hk", "{\"name\":\"jp\"}", 400, "Must be a Selector"},
                        Case{"/proxies/Proxy", "", 400, "Body invalid"},
                        Case{"/proxies/Nobody", "{\"name\":\"jp\"}", 404, "Resource not found"}}) {
    HttpReply reply = http(core.socket(), "PUT", c.target, c.body);
    EXPECT_EQ(reply.status, c.status) << c.target << " " << c.body;
    // The comparison is with a JSON string value, so a missing message key throws and a message of
    // another type fails.
    EXPECT_EQ(body_of(reply).at("message"), c.message.c_str());
  }
}

TEST_F(StandinControllerTest, UrlTestPinShowsAsFixedUntilDeleted) {
  CoreProcess core(home, config);
  // On a url-test group the same PUT pins a member instead of making a lasting choice by hand;
  // both fixed and now then show it.
  EXPECT_EQ(http(core.socket(), "PUT", "/proxies/Auto", "{\"name\":\"jp\"}").status, 204);
  json::value group = body_of(http(core.socket(), "GET", "/group/Auto"));
  EXPECT_EQ(group.at("fixed"), "jp");
  EXPECT_EQ(group.at("now"), "jp");
  EXPECT_EQ(http(core.socket(), "DELETE", "/proxies/Auto").status, 204);
  // After the DELETE the key is still present, but empty.
  EXPECT_EQ(body_of(http(core.socket(), "GET", "/group/Auto")).at("fixed"), "");
  // A select group has no pin to remove, so the request is refused.
  EXPECT_EQ(http(core.socket(), "DELETE", "/proxies/Proxy").status, 400);
}

TEST_F(StandinControllerTest, ReloadAppliesAGoodConfigAndKeepsTheOldOneOnError) {
  CoreProcess core(home, config);
  // Shares no proxy or group name with the starting configuration, so the checks below can tell a
  // full replacement from a merge.
  auto next = home.write("next.yaml",
                         "mode: global\nproxies:\n  - {name: us, type: trojan, server: h, port: 443, password: p}\n"
                         "proxy-groups:\n  - {name: Main, type: select, proxies: [us]}\n");
  // generic_string gives forward slashes on Windows too, so the path needs no escaping inside the
  // JSON text.
  std::string body = "{\"path\":\"" + next.generic_string() + "\"}";
  EXPECT_EQ(http(core.socket(), "PUT", "/configs?force=true", body).status, 204);
  EXPECT_EQ(body_of(http(core.socket(), "GET", "/configs")).at("mode"), "global");
  EXPECT_EQ(http(core.socket(), "GET", "/group/Main").status, 200);
  // The old group must be gone: a reload replaces the configuration and does not add to it.
  EXPECT_EQ(http(core.socket(), "GET", "/group/Proxy").status, 404);

  // Valid YAML with an unknown group member, so it is refused when the groups are checked and not
  // by the YAML reader.
  auto bad = home.write("bad.yaml", "proxy-groups:\n  - {name: G, type: select, proxies: [ghost]}\n");
  HttpReply refused = http(core.socket(), "PUT", "/configs?force=true", "{\"path\":\"" + bad.generic_string() + "\"}");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(body_of(refused).at("message"), "proxy group[0]: G: 'ghost' not found");
  // Main comes from the last good configuration; finding it shows that the refused reload changed
  // nothing here.
  EXPECT_EQ(http(core.socket(), "GET", "/group/Main").status, 200);

  // A next.yaml does exist in the home directory, so this refusal is about the form of the path
  // and not about a missing file.
  HttpReply relative = http(core.socket(), "PUT", "/configs", "{\"path\":\"next.yaml\"}");
  EXPECT_EQ(relative.status, 400);
  EXPECT_EQ(body_of(relative).at("message"), "path is not a absolute path");
  EXPECT_EQ(http(core.socket(), "PUT", "/configs", "").status, 400);
}

TEST_F(StandinControllerTest, PatchChangesModeAndRefusesBadValues) {
  CoreProcess core(home, config);
  // The mode is sent with a capital letter and must read back in lower case. The tun part carries
  // the stack alone, so the enable flag must keep its value of false.
  EXPECT_EQ(http(core.socket(), "PATCH", "/configs", "{\"mode\":\"Direct\",\"tun\":{\"stack\":\"mixed\"}}").status,
            204);
  json::value running = body_of(http(core.socket(), "GET", "/configs"));
  EXPECT_EQ(running.at("mode"), "direct");
  EXPECT_EQ(running.at("tun").at("stack"), "mixed");
  EXPECT_EQ(running.at("tun").at("enable"), false);
  // The short form "warn" is not accepted as a log level here, although structured log messages
  // use that word for warnings.
  EXPECT_EQ(http(core.socket(), "PATCH", "/configs", "{\"log-level\":\"warn\"}").status, 400);
  EXPECT_EQ(http(core.socket(), "PATCH", "/configs", "{\"mode\":\"fast\"}").status, 400);
}

TEST_F(StandinControllerTest, RequestLogOmitsSecretsAndFaultsAnswerFirst) {
  fs::path log = home.path() / "requests.jsonl";
  // The fault applies once, because times is 1: the first GET of the path gets the given status
  // and body, and the second one gets the normal answer.
  std::string faults =
      R"({"routes":[{"method":"GET","path":"/rules","status":503,"body":"{\"message\":\"busy\"}","times":1}]})";
  unsigned short port = free_port();
  CoreProcess core(home, config, {"-ext-ctl", "127.0.0.1:" + std::to_string(port), "-secret", "s3cret"},
                   {{"QUENOR_CORE_REQUEST_LOG", log.string()}, {"QUENOR_CORE_FAULTS", faults}});
  HttpReply faulted = http(core.socket(), "GET", "/rules");
  EXPECT_EQ(faulted.status, 503);
  // The fault body is sent as given, without the newline that ends the API's own JSON replies.
  EXPECT_EQ(faulted.body, "{\"message\":\"busy\"}");
  EXPECT_EQ(http(core.socket(), "GET", "/rules").status, 200);
  // Goes over TCP with the header set, so the log has a credential to leave out. The reply is not
  // needed here.
  http({{}, port}, "PATCH", "/configs?x=1", "{\"mode\":\"rule\"}", {{"Authorization", "Bearer s3cret"}});
  std::ifstream in(log);
  std::string line;
  std::string last;
  while (std::getline(in, line)) last = line;
  // The log holds one JSON object per line, and the PATCH was sent last, so its entry is the last
  // line.
  json::value entry = json::parse(last);
  EXPECT_EQ(entry.at("method"), "PATCH");
  // The path is logged without the query, which has its own key and no question mark.
  EXPECT_EQ(entry.at("path"), "/configs");
  EXPECT_EQ(entry.at("query"), "x=1");
  EXPECT_EQ(entry.at("body"), "{\"mode\":\"rule\"}");
  EXPECT_FALSE(entry.at("headers").as_object().contains("authorization"));
  // Looks through the raw line as well, so the secret may not turn up under any other key either.
  EXPECT_THAT(last, ::testing::Not(HasSubstr("s3cret")));
}

TEST_F(StandinControllerTest, ListsRulesProvidersAndBuiltins) {
  home.write("providers/local.yaml", "proxies:\n  - {name: p1, type: http, server: h, port: 80}\n");
  // Overwrites the fixture's config.yaml with the same text plus a provider section; the path
  // inside it is relative to the home directory.
  auto with_provider =
      home.write("config.yaml",
                 std::string(kConfig) + "proxy-providers:\n  local:\n    type: file\n    path: providers/local.yaml\n");
  CoreProcess core(home, with_provider);
  json::value rules = body_of(http(core.socket(), "GET", "/rules"));
  // The API uses its own type names: the DOMAIN-SUFFIX keyword reads back as DomainSuffix, and
  // MATCH as Match.
  EXPECT_EQ(rules.at("rules").at(0).at("type"), "DomainSuffix");
  EXPECT_EQ(rules.at("rules").at(0).at("proxy"), "Proxy");
  EXPECT_EQ(rules.at("rules").at(1).at("type"), "Match");
  json::value proxies = body_of(http(core.socket(), "GET", "/proxies")).at("proxies");
  // None of these names appears in the configuration as a definition, so the core must add them
  // itself.
  for (const char* name : {"DIRECT", "REJECT", "REJECT-DROP", "PASS", "COMPATIBLE", "GLOBAL"}) {
    EXPECT_TRUE(proxies.as_object().contains(name)) << name;
  }
  EXPECT_EQ(proxies.at("GLOBAL").at("now"), "DIRECT");
  json::value providers = body_of(http(core.socket(), "GET", "/providers/proxies")).at("providers");
  EXPECT_EQ(providers.at("local").at("vehicleType"), "File");
  EXPECT_EQ(providers.at("local").at("proxies").at(0).at("name"), "p1");
  // Besides the configured provider, the listing has one called default and one for the group
  // Proxy, both marked Compatible. GLOBAL is listed as a proxy above, but must not show up as a
  // provider.
  EXPECT_EQ(providers.at("default").at("vehicleType"), "Compatible");
  EXPECT_EQ(providers.at("Proxy").at("vehicleType"), "Compatible");
  EXPECT_FALSE(providers.as_object().contains("GLOBAL"));
  EXPECT_EQ(http(core.socket(), "GET", "/providers/proxies/local/p1").status, 200);
  EXPECT_EQ(http(core.socket(), "PUT", "/providers/proxies/local").status, 204);
}

}  // namespace
}  // namespace standin_test

namespace standin_test {
namespace {

TEST_F(StandinControllerTest, HttpProviderIsFetchedCachedAndHealthChecked) {
  LocalHttpServer origin;
  std::string url = "http://127.0.0.1:" + std::to_string(origin.port());
  // The provider and its health check point at the local server, so the test needs no outside
  // network. The cache directory does not exist yet.
  auto with_provider = home.write(
      "config.yaml", std::string(kConfig) + "proxy-providers:\n  sub:\n    type: http\n    url: " + url +
                         "/sub\n    path: ./cache/sub.yaml\n    health-check:\n      enable: true\n      url: " + url +
                         "/\n      timeout: 1000\n");
  CoreProcess core(home, with_provider);
  json::value provider;
  // The controller can answer before the provider has been fetched, so this polls until the list
  // is no longer empty: up to 200 tries with 10 ms between them, or about 2 seconds plus the
  // requests.
  for (int i = 0; i < 200; ++i) {
    provider = body_of(http(core.socket(), "GET", "/providers/proxies/sub"));
    if (!provider.at("proxies").as_array().empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(provider.at("vehicleType"), "HTTP");
  EXPECT_EQ(provider.at("proxies").at(0).at("name"), "sub-1");
  // Compared as a whole object, so an extra or missing key fails too.
  EXPECT_EQ(provider.at("subscriptionInfo"),
            json::parse(R"({"Upload":1,"Download":2,"Total":30,"Expire":1700000000})"));
  EXPECT_EQ(provider.at("testUrl"), (url + "/").c_str());
  // The download must also create the missing directory and leave a copy there.
  EXPECT_TRUE(fs::exists(home.path() / "cache" / "sub.yaml"));
  EXPECT_EQ(http(core.socket(), "GET", "/providers/proxies/sub/healthcheck").status, 204);
  json::value node = body_of(http(core.socket(), "GET", "/providers/proxies/sub/sub-1"));
  // The health check request has returned by now, so its result must already be in the node's
  // history.
  EXPECT_GT(node.at("history").as_array().size(), 0u);
  // Accepts a delay of 0 as well; what matters is that the last entry holds an integer that is not
  // negative.
  EXPECT_GT(node.at("history").as_array().back().at("delay").as_int64(), -1);
  // Results are also kept per test URL, with the URL as the key.
  EXPECT_EQ(node.at("extra").as_object().count(url + "/"), 1u);
}

TEST_F(StandinControllerTest, PreflightNeedsNoSecret) {
  unsigned short port = free_port();
  CoreProcess core(home, config, {"-ext-ctl", "127.0.0.1:" + std::to_string(port), "-secret", "s3cret"});
  // Sends no Authorization header, because a browser leaves credentials out of a preflight
  // request; a 401 here would block the real request after it.
  HttpReply reply = http({{}, port}, "OPTIONS", "/configs", "",
                         {{"Origin", "http://ui.local"},
                          {"Access-Control-Request-Method", "PATCH"},
                          {"Access-Control-Request-Headers", "Authorization"}});
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.headers["access-control-allow-origin"], "*");
  // The reply names the one method that was asked for, not a list of all methods.
  EXPECT_EQ(reply.headers["access-control-allow-methods"], "PATCH");
  EXPECT_EQ(reply.headers["access-control-max-age"], "300");
}

#ifndef _WIN32
TEST_F(StandinControllerTest, TermSignalExitsCleanly) {
  CoreProcess core(home, config);
  // stop returns the exit code, and 0 means that the process ended by itself with success rather
  // than being killed by the signal.
  EXPECT_EQ(core.stop(), 0);
  EXPECT_THAT(core.output(), HasSubstr("level=warning msg=\"Mihomo shutting down\""));
}
#endif

// In place on Linux (the same process); on Windows a child of the same
// command line takes over the controller.
TEST_F(StandinControllerTest, RestartAnswersAgain) {
  CoreProcess core(home, config);
  HttpReply reply = http(core.socket(), "POST", "/restart", "{}");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "{\"status\":\"ok\"}\n");
  int answered = 0;
  // Waits up to 500 times 10 ms, about 5 seconds plus the requests. While the controller is down
  // the request throws; the exception is swallowed and leaves answered at 0, so the loop goes on.
  for (int i = 0; i < 500 && answered == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    try {
      answered = http(core.socket(), "GET", "/version").status;
    } catch (const std::exception&) {
    }
  }
  EXPECT_EQ(answered, 200);
#ifndef _WIN32
  // Signal 0 delivers nothing and only tests that the process exists, which shows that the restart
  // kept the process id.
  EXPECT_EQ(::kill(core.pid(), 0), 0);
#endif
}

TEST_F(StandinControllerTest, ReadyDelayHoldsTheController) {
  // Taken before the constructor, since the delay is spent inside it: the measurement relies on
  // the constructor returning only once the controller is ready.
  auto start = std::chrono::steady_clock::now();
  CoreProcess core(home, config, {}, {{"QUENOR_CORE_FAULTS", R"({"ready_after_ms":300})"}});
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace standin_test

namespace standin_test {
namespace {

#ifndef _WIN32
TEST_F(StandinControllerTest, HangupReloadsTheSameSource) {
  CoreProcess core(home, config);
  // Same path as at the start, new content: the signal carries no file name, so the core must read
  // its original source again.
  home.write("config.yaml", "mode: direct\n");
  ::kill(core.pid(), SIGHUP);
  std::string mode;
  // A signal is handled some time after kill returns, so the mode is polled, for up to about 3
  // seconds plus the requests.
  for (int i = 0; i < 300 && mode != "direct"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    mode = std::string(body_of(http(core.socket(), "GET", "/configs")).at("mode").as_string());
  }
  EXPECT_EQ(mode, "direct");
  home.write("config.yaml", "mode: sideways\n");
  ::kill(core.pid(), SIGHUP);
  const std::string refused = "level=error msg=\"Parse config error:";
  // A refused reload leaves nothing to see in the API, so the wait watches the log output for the
  // error line instead.
  for (int i = 0; i < 500 && core.output().find(refused) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_THAT(core.output(), HasSubstr(refused));
  // The mode from the last good file stays in force.
  EXPECT_EQ(body_of(http(core.socket(), "GET", "/configs")).at("mode"), "direct");
}
#endif

}  // namespace
}  // namespace standin_test

namespace standin_test {
namespace {

TEST_F(StandinControllerTest, FreshCacheServesTheProviderUntilAnUpdateFetches) {
  LocalHttpServer origin;
  // Written before the core starts, so the file is far younger than the interval of 3600 seconds.
  // Its node name differs from the one the server hands out, which tells cached content from
  // fetched content.
  home.write("cache/sub.yaml", "proxies:\n  - {name: cached-1, type: http, server: h, port: 80}\n");
  auto with_provider = home.write(
      "config.yaml", std::string(kConfig) + "proxy-providers:\n  sub:\n    type: http\n    url: http://127.0.0.1:" +
                         std::to_string(origin.port()) + "/sub\n    path: cache/sub.yaml\n    interval: 3600\n");
  CoreProcess core(home, with_provider);
  // Gives an empty string while the provider has no proxies yet, which the loop below takes as a
  // sign to wait.
  auto first_name = [&] {
    json::value provider = body_of(http(core.socket(), "GET", "/providers/proxies/sub"));
    const auto& proxies = provider.at("proxies").as_array();
    return proxies.empty() ? std::string() : std::string(proxies.at(0).at("name").as_string());
  };
  std::string name;
  for (int i = 0; i < 200 && name.empty(); ++i) {
    name = first_name();
    if (name.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(name, "cached-1");
  // Shows that the name came from the cache file and that starting up did not contact the server.
  EXPECT_EQ(origin.requests(), 0);
  EXPECT_TRUE(body_of(http(core.socket(), "GET", "/proxies")).at("proxies").as_object().contains("cached-1"));
  EXPECT_EQ(http(core.socket(), "PUT", "/providers/proxies/sub").status, 204);
  // No polling is needed: the new list must be in place by the time the PUT has answered.
  EXPECT_EQ(first_name(), "sub-1");
  EXPECT_EQ(origin.requests(), 1);
  // The replaced node must be gone from the lookup by name, and not only from the provider's list.
  EXPECT_EQ(http(core.socket(), "GET", "/proxies/cached-1").status, 404);
  // The listings drop the replaced proxy too.
  json::value listed = body_of(http(core.socket(), "GET", "/proxies")).at("proxies");
  EXPECT_FALSE(listed.as_object().contains("cached-1"));
  EXPECT_TRUE(listed.as_object().contains("sub-1"));
}

}  // namespace
}  // namespace standin_test

namespace standin_test {
namespace {

TEST_F(StandinControllerTest, EnvironmentDefaultsYieldToFlags) {
  unsigned short port = free_port();
  // The address is set in the environment alone and the secret in both places. A reply on this
  // port proves that the environment is read, and the two status codes prove that the flag wins
  // for the secret.
  CoreProcess core(home, config, {"-secret", "from-flag"},
                   {{"CLASH_OVERRIDE_EXTERNAL_CONTROLLER", "127.0.0.1:" + std::to_string(port)},
                    {"CLASH_OVERRIDE_SECRET", "from-env"}});
  Endpoint tcp{{}, port};
  EXPECT_EQ(http(tcp, "GET", "/version", "", {{"Authorization", "Bearer from-env"}}).status, 401);
  EXPECT_EQ(http(tcp, "GET", "/version", "", {{"Authorization", "Bearer from-flag"}}).status, 200);
}

}  // namespace
}  // namespace standin_test

namespace standin_test {
namespace {

TEST_F(StandinControllerTest, ProviderAndGroupFiltersPickMembers) {
  home.write("p.yaml",
             "proxies:\n  - {name: hk-1, type: http, server: h, port: 80}\n"
             "  - {name: us-1, type: http, server: h, port: 80}\n  - {name: jp-1, type: http, server: h, port: 80}\n");
  // For provider p, the filter keeps hk-1 and us-1 out of three nodes, and the exclude filter then
  // removes us-1, leaving hk-1. The group None adds a filter that matches no name.
  auto filtered = home.write("config.yaml",
                             "proxy-providers:\n  p:\n    type: file\n    path: p.yaml\n"
                             "    filter: 'hk|us'\n    exclude-filter: us\n"
                             "proxy-groups:\n  - {name: All, type: select, use: [p]}\n"
                             "  - {name: None, type: select, use: [p], filter: 'xx`yy'}\n");
  CoreProcess core(home, filtered);
  json::value all;
  for (int i = 0; i < 200; ++i) {
    all = body_of(http(core.socket(), "GET", "/group/All")).at("all");
    // A group without members reads as COMPATIBLE, so this value means that the provider is not
    // loaded yet and the loop tries again.
    if (all != json::parse(R"(["COMPATIBLE"])")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(all, json::parse(R"(["hk-1"])"));
  // Asked only after All has shown hk-1, so the provider is loaded and the empty result comes from
  // the group's own filter.
  EXPECT_EQ(body_of(http(core.socket(), "GET", "/group/None")).at("all"), json::parse(R"(["COMPATIBLE"])"));
  EXPECT_EQ(body_of(http(core.socket(), "GET", "/group/None")).at("now"), "COMPATIBLE");
}

}  // namespace
}  // namespace standin_test

namespace standin_test {
namespace {

TEST_F(StandinControllerTest, ExcludeTypeDropsProviderProxiesByAdapterType) {
  home.write("p.yaml",
             "proxies:\n  - {name: h-1, type: http, server: h, port: 80}\n"
             "  - {name: s-1, type: socks5, server: h, port: 80}\n  - {name: t-1, type: trojan, server: h, port: 1}\n");
  // Hides the fixture's member of the same name; both refer to the same file, which is overwritten
  // here. The excluded types are written as the API names them, while the proxies use the
  // lower-case configuration keywords.
  auto config = home.write("config.yaml",
                           "proxies:\n  - {name: own, type: http, server: h, port: 80}\n"
                           "proxy-providers:\n  p: {type: file, path: p.yaml}\n"
                           "proxy-groups:\n  - {name: G, type: select, proxies: [own], use: [p],"
                           " exclude-type: 'HTTP|Socks5'}\n");
  CoreProcess core(home, config);
  json::value all;
  for (int i = 0; i < 200; ++i) {
    all = body_of(http(core.socket(), "GET", "/group/G")).at("all");
    // Before the provider is loaded the group holds just its own proxy, so the loop waits for the
    // list to change.
    if (all != json::parse(R"(["own"])")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Only provider proxies are filtered; the group's own list stays whole.
  EXPECT_EQ(all, json::parse(R"(["own","t-1"])"));
}

}  // namespace
}  // namespace standin_test

namespace standin_test {
namespace {

TEST_F(StandinControllerTest, IncludedProxiesAreFilteredByName) {
  // In HK, hk-1 and "hk-2 old" match the filter, and the exclude filter then drops the second.
  // Every has no filter and must list all three.
  auto config = home.write("config.yaml",
                           "proxies:\n  - {name: hk-1, type: http, server: h, port: 80}\n"
                           "  - {name: us-1, type: http, server: h, port: 80}\n"
                           "  - {name: hk-2 old, type: http, server: h, port: 80}\n"
                           "proxy-groups:\n  - {name: HK, type: select, include-all: true, filter: 'hk', "
                           "exclude-filter: old}\n"
                           "  - {name: Every, type: select, include-all-proxies: true}\n");
  CoreProcess core(home, config);
  // No polling here: the proxies are written in the configuration itself, so the groups are
  // complete as soon as the controller answers.
  EXPECT_EQ(body_of(http(core.socket(), "GET", "/group/HK")).at("all"), json::parse(R"(["hk-1"])"));
  EXPECT_EQ(body_of(http(core.socket(), "GET", "/group/Every")).at("all"),
            json::parse(R"(["hk-1","us-1","hk-2 old"])"));
}

}  // namespace
}  // namespace standin_test
