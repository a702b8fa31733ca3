// Requests, stream URLs, errors and the client state, without a core.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "error/testing/result_assertions.hpp"
#include "mihomo-control/client/encoding.hpp"
#include "mihomo-control/client/error.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "mihomo-control/client/stream_id.hpp"
#include "mihomo-control/client/stream_messages.hpp"

namespace mihomo {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A client that cannot be built is left null, so a test can still make a state whose configuration
// is at fault. The client is built first because the configuration is moved away in the return.
MihomoClientState state_of(MihomoConfig config) {
  auto client = Mihomo::build_http_client(config.protocol, config.socket_path);
  return {std::move(config), client.ok() ? *client : nullptr};
}

MihomoConfig pipe(std::string name = "\\\\.\\pipe\\core") {
  MihomoConfig config;
  config.protocol = Protocol::LocalSocket;
  config.socket_path = std::move(name);
  return config;
}

struct NameCase {
  std::string name;
  std::string encoded;
};

TEST(PathEncodingTest, EveryByteButLettersAndDigitsIsEncodedInUpperCase) {
  // Encoding goes byte by byte: the two bytes CE B2 of one Greek letter become %CE%B2. The marks -
  // _ . and ~ are encoded as well, so "a-b_c.d" gives a%2Db%5Fc%2Ed, and a slash in a name cannot
  // split the path.
  for (const auto& c : std::vector<NameCase>{{"HK 01/\xCE\xB2", "HK%2001%2F%CE%B2"},
                                             {"Plain42", "Plain42"},
                                             {"a-b_c.d", "a%2Db%5Fc%2Ed"},
                                             {"a.b_c~d", "a%2Eb%5Fc%7Ed"},
                                             {"my provider/1", "my%20provider%2F1"},
                                             {"", ""}}) {
    EXPECT_EQ(encode_path_name(c.name), c.encoded) << c.name;
  }
}

TEST(PathEncodingTest, QueryPairsUseFormEncodingInTheGivenOrder) {
  // The rules differ from those for path names: a space becomes a plus sign, the marks * - . and _
  // stay as they are, and ~ becomes %7E.
  EXPECT_EQ(form_encode(Pairs{{"timeout", "5000"}, {"url", "http://x.test/a b&c*-._~"}}),
            "timeout=5000&url=http%3A%2F%2Fx.test%2Fa+b%26c*-._%7E");
}

TEST(BuildRequestTest, UrlsAndHeadersFollowTheTransport) {
  MihomoConfig tcp;
  tcp.secret = "abc";
  // Leading slashes in any number come down to one, so "///version" and "version" would name the
  // same target.
  auto over_tcp = Mihomo::build_request(state_of(tcp), "GET", "///version");
  QN_ASSERT_OK(over_tcp);
  EXPECT_EQ(over_tcp->url(), "http://127.0.0.1:9090/version");
  EXPECT_EQ(over_tcp->request().target, "/version");
  // The lists are compared in order. Host is "localhost" even though the URL has the address and
  // port, and Authorization comes last, which the check on headers.back() further down relies on.
  EXPECT_EQ(over_tcp->request().headers,
            (HeaderList{{"Host", "localhost"}, {"Content-Type", "application/json"}, {"Authorization", "Bearer abc"}}));
  EXPECT_EQ(over_tcp->timeout(), std::chrono::seconds(5));

  MihomoConfig with_secret = pipe();
  with_secret.secret = "abc";
  auto over_pipe = Mihomo::build_request(state_of(with_secret), "GET", "");
  QN_ASSERT_OK(over_pipe);
  // An empty path still gives a valid target, the single slash.
  EXPECT_EQ(over_pipe->url(), "http://localhost/");
  // The secret is set here, yet no Authorization header is made for the pipe.
  EXPECT_EQ(over_pipe->request().headers, (HeaderList{{"Host", "localhost"}, {"Content-Type", "application/json"}}));

  MihomoConfig no_port;
  // A missing port falls back to 9090, while a missing host is an error, as the next test shows.
  no_port.external_port.reset();
  no_port.secret = "";
  auto defaulted = Mihomo::build_request(state_of(no_port), "PUT", "configs");
  QN_ASSERT_OK(defaulted);
  EXPECT_EQ(defaulted->url(), "http://127.0.0.1:9090/configs");
  // An empty secret is not the same as none: the header is still sent, with nothing after "Bearer
  // ".
  EXPECT_EQ(defaulted->request().headers.back().second, "Bearer ");
}

TEST(BuildRequestTest, FailuresComeInTheirFixedOrder) {
  // Three things are wrong at once here: the host, the secret and the method. The host is
  // reported, so it is checked first. The cases below take away one fault at a time to show the
  // next: the secret, then the method.
  MihomoConfig no_host;
  no_host.external_host.reset();
  no_host.secret = "line\nbreak";
  auto missing = Mihomo::build_request(state_of(no_host), "HEAD", "/version");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "Missing external_host parameter");

  MihomoConfig bad_secret;
  // The secret ends in a character outside ASCII, which is refused as a header value.
  bad_secret.secret = "caf\xC3\xA9";
  auto invalid = Mihomo::build_request(state_of(bad_secret), "HEAD", "/version");
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error().message(), "failed to parse header value");
  // The typed error has to stay reachable behind the message, so that callers can tell the kinds
  // apart without comparing text.
  EXPECT_EQ(invalid.error().find<MihomoError>()->kind, MihomoErrorKind::InvalidHeaderValue);

  // Over the pipe the secret is never sent, so it cannot fail.
  MihomoConfig piped = pipe();
  piped.secret = "caf\xC3\xA9";
  for (const char* method : {"HEAD", "OPTIONS"}) {
    auto refused = Mihomo::build_request(state_of(piped), method, "/version");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), fmt::format("The {} method not supported", method));
  }
}

TEST(BuildRequestTest, QueryAndTimeoutAreTheCallers) {
  auto request = Mihomo::build_request(state_of(pipe()), "GET", "/proxies/a/delay");
  QN_ASSERT_OK(request);
  // Each setter returns the request, so the calls chain, and the pairs keep the order of the
  // calls. The timeout replaces the default of 5 seconds.
  request->query("timeout", "1500").query("url", "http://x/ y").timeout(std::chrono::milliseconds(6500));
  EXPECT_EQ(request->url(), "http://localhost/proxies/a/delay?timeout=1500&url=http%3A%2F%2Fx%2F+y");
  EXPECT_EQ(request->timeout(), std::chrono::milliseconds(6500));
  // take() uses the request up, hence the move. The target it gives carries the encoded query but
  // no scheme or host.
  EXPECT_EQ(std::move(*request).take().target, "/proxies/a/delay?timeout=1500&url=http%3A%2F%2Fx%2F+y");
}

TEST(BuildWsUrlTest, PipeAndTcpForms) {
  MihomoConfig tcp;
  EXPECT_EQ(*build_ws_url(state_of(tcp), "/traffic", {}), "ws://127.0.0.1:9090/traffic?token=");
  tcp.secret = "a b/c";
  tcp.external_port = 9097;
  // The token is placed ahead of the caller's pairs and is percent-encoded, so the space and the
  // slash in "a b/c" become %20 and %2F.
  EXPECT_EQ(*build_ws_url(state_of(tcp), "logs", {{"level", "info"}}),
            "ws://127.0.0.1:9097/logs?token=a%20b%2Fc&level=info");
  MihomoConfig piped = pipe();
  piped.secret = "never sent";
  // Over the pipe there is no token, and the caller's values go in as given: the space in "x y" is
  // left alone.
  EXPECT_EQ(*build_ws_url(state_of(piped), "//logs", {{"level", "warning"}, {"format", "x y"}}),
            "ws://localhost/logs?level=warning&format=x y");
  MihomoConfig no_host;
  no_host.external_host.reset();
  EXPECT_EQ(build_ws_url(state_of(no_host), "/memory", {}).error().message(), "Missing external_host parameter");
}

TEST(MihomoErrorTest, DisplayAndDebugForms) {
  EXPECT_EQ(mihomo_error(MihomoErrorKind::FailedResponse, "busy").message(), "Failed Response, busy");
  EXPECT_EQ(mihomo_error(MihomoErrorKind::Io, "missing socket path").message(), "I/O error: missing socket path");
  EXPECT_EQ(mihomo_error(MihomoErrorKind::Timeout).message(), "IPC send timeout");
  EXPECT_EQ(mihomo_error(MihomoErrorKind::ParseError, "x").message(), "Parse error, x");
  // This kind shows its detail with no prefix, unlike the others that carry one; Timeout has a
  // fixed text and needs no detail.
  EXPECT_EQ(mihomo_error(MihomoErrorKind::HttpClient, "connection refused").message(), "connection refused");
  // The debug form names the kind and quotes the detail, escaping the quotes inside it.
  EXPECT_EQ((MihomoError{MihomoErrorKind::FailedResponse, "say \"hi\""}.debug()), "FailedResponse(\"say \\\"hi\\\"\")");
}

TEST(StreamIdTest, RandomVersionFourIdsRoundTripTheirText) {
  auto a = StreamId::generate();
  auto b = StreamId::generate();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
  std::string text = a->to_text();
  // GoogleTest's regular expressions on Windows have no brackets.
  EXPECT_TRUE(std::regex_match(text, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << text;
  EXPECT_EQ(*StreamId::parse(text), *a);
  // Upper-case digits are accepted when reading, but the text is written in lower case, so an id
  // has one written form.
  auto upper = StreamId::parse("67E55044-10B1-426F-9247-BB680E5FE0C8");
  QN_ASSERT_OK(upper);
  EXPECT_EQ(upper->to_text(), "67e55044-10b1-426f-9247-bb680e5fe0c8");
  // The bad ids are an empty text, one that is a digit short, one with a wrong separator and one
  // with a letter that is no hex digit.
  for (const char* bad : {"", "67e55044-10b1-426f-9247-bb680e5fe0c", "67e55044x10b1-426f-9247-bb680e5fe0c8",
                          "g7e55044-10b1-426f-9247-bb680e5fe0c8"}) {
    EXPECT_FALSE(StreamId::parse(bad).ok()) << bad;
  }
}

struct BodyCase {
  std::string text;
  std::string body;
};

TEST(StreamMessageTest, JsonPassesUnchangedAndAnythingElseBecomesAString) {
  // The test is whether the text is one whole JSON document. Two objects in a row are not, so they
  // become one quoted string. Text that passes keeps even its outer blanks and line end.
  for (const auto& c : std::vector<BodyCase>{{"{\"up\":1,\"down\":2}\n", "{\"up\":1,\"down\":2}\n"},
                                             {" 42 ", " 42 "},
                                             {"plain words", "\"plain words\""},
                                             {"{\"a\":1} {\"b\":2}", "\"{\\\"a\\\":1} {\\\"b\\\":2}\""},
                                             {"tab\there \"q\"", "\"tab\\there \\\"q\\\"\""},
                                             {"", "\"\""}}) {
    EXPECT_EQ(to_json_text(c.text), c.body) << c.text;
  }
}

TEST(StreamMessageTest, ConnectionsAreCountedWithoutDecodingThem) {
  // Three entries give {"count":3}, whatever is nested inside them, and a null or absent list
  // counts as 0. The list is also found by position: [[{},{}]] gives 2. A repeated "connections"
  // key is not counted but passed on unchanged.
  for (const auto& c : std::vector<BodyCase>{
           {R"({"downloadTotal":1,"connections":[{"id":"a","metadata":{"x":[1,2]}},{"id":"b"},{}],"memory":3})",
            R"({"count":3})"},
           {R"({"connections":null})", R"({"count":0})"},
           {R"({"uploadTotal":5})", R"({"count":0})"},
           {R"([[{},{}]])", R"({"count":2})"},
           // Other shapes pass as the plain stream would pass them.
           {R"({"connections":{"a":1}})", R"({"connections":{"a":1}})"},
           {R"({"connections":[],"connections":[]})", R"({"connections":[],"connections":[]})"},
           {R"([[1],[2]])", R"([[1],[2]])"},
           {"not json", R"("not json")"},
           {"7", "7"}}) {
    EXPECT_EQ(count_connections_text(c.text), c.body) << c.text;
  }
}

TEST(ClientStateTest, ProtocolChangeNeedsAPipeAndKeepsTheStateOnFailure) {
  Mihomo client(state_of(MihomoConfig{}));
  // Kept to show that a refused change leaves load_state() returning just what it did before.
  auto before = client.load_state();
  auto failed = client.update_protocol(Protocol::LocalSocket);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "Missing socket_path parameter");
  EXPECT_EQ(client.load_state(), before);

  // The path has to be set before the protocol, since the switch to the pipe is refused without
  // one.
  QN_ASSERT_OK(client.update_socket_path("\\\\.\\pipe\\core"));
  QN_ASSERT_OK(client.update_protocol(Protocol::LocalSocket));
  auto piped = client.load_state();
  // The switch also replaces the HTTP client, which has to match the protocol and the pipe's name
  // in the configuration.
  EXPECT_EQ(piped->client->protocol(), Protocol::LocalSocket);
  EXPECT_EQ(piped->client->pipe_name(), "\\\\.\\pipe\\core");
  QN_ASSERT_OK(client.update_protocol(Protocol::Http));
  // Going back to TCP keeps the path, so a later switch to the pipe needs no new one.
  EXPECT_EQ(client.load_state()->config.socket_path, "\\\\.\\pipe\\core");
  // A snapshot taken before keeps its transport.
  EXPECT_EQ(piped->config.protocol, Protocol::LocalSocket);
}

TEST(ClientStateTest, ConcurrentSettersOnDifferentFieldsAllLand) {
  Mihomo client(state_of(MihomoConfig{}));
  // Three threads each write their own field 500 times. A setter that stored a changed copy of an
  // outdated state would undo another thread's write, and a final value below could be lost.
  std::thread secrets([&] {
    for (int i = 0; i < 500; ++i) client.update_secret(std::to_string(i));
  });
  std::thread ports([&] {
    for (int i = 0; i < 500; ++i) client.update_external_port(static_cast<std::uint16_t>(1000 + i));
  });
  for (int i = 0; i < 500; ++i) client.update_external_host("host" + std::to_string(i));
  // Both threads have to be finished before the state is read, as only then has each field had its
  // last write; for the port that is 1000 + 499 = 1499.
  secrets.join();
  ports.join();
  auto state = client.load_state();
  EXPECT_EQ(state->config.secret, "499");
  EXPECT_EQ(state->config.external_port, 1499);
  EXPECT_EQ(state->config.external_host, "host499");
}

}  // namespace
}  // namespace mihomo
