// The built client's browser-test carrier as a black box: entry by token,
// the session cookie, assets with the bridge script and their policy, the
// page protocol over the WebSocket and the window model.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>

#include "app/tests/client_process.hpp"

namespace app_testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kCoreRunning = "Core running mode changed: NotRunning -> Sidecar";

// A header that the answer lacks becomes an empty string, so a test cannot tell a missing header
// from an empty one.
struct Reply {
  unsigned status = 0;
  std::string set_cookie;
  std::string location;
  std::string policy;
  std::string body;
};

// Each request opens its own connection and blocks until the answer is whole, so nothing but the
// cookie ties two requests together. A failed connection throws and ends the test.
Reply request(std::uint16_t port, http::verb method, const std::string& target, const std::string& cookie,
              const std::string& body = "") {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), port});
  http::request<http::string_body> out{method, target, 11};
  out.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  // An empty cookie means no Cookie header at all, which is how the tests ask without a session.
  if (!cookie.empty()) out.set(http::field::cookie, cookie);
  out.body() = body;
  // This derives Content-Length from the body, so it has to follow the assignment above.
  out.prepare_payload();
  http::write(socket, out);
  beast::flat_buffer buffer;
  // The policy header lists a hash for every script of the front end: far
  // more than Beast's 8 KiB default, well within what browsers take.
  http::response_parser<http::string_body> parser;
  parser.header_limit(256 * 1024);
  // Beast stops at 8 MiB for a response body unless told otherwise; both limits must be set before
  // the read.
  parser.body_limit(64 * 1024 * 1024);
  http::read(socket, buffer, parser);
  http::response<http::string_body> in = parser.release();
  return {in.result_int(), std::string(in[http::field::set_cookie]), std::string(in[http::field::location]),
          std::string(in["Content-Security-Policy"]), in.body()};
}

// Plays one browser page over a blocking WebSocket. The constructor connects and shakes hands, so
// an existing Page is a connected one, and a refusal comes out as an exception.
class Page {
 public:
  Page(std::uint16_t port, const std::string& cookie, const std::string& origin) : ws_(io_) {
    ws_.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
    // The stream keeps this function and runs it while it builds the handshake request, so the
    // cookie and origin are captured by value. The origin is sent in every case, the cookie only
    // when there is one.
    ws_.set_option(websocket::stream_base::decorator([cookie, origin](websocket::request_type& request) {
      if (!cookie.empty()) request.set(http::field::cookie, cookie);
      request.set(http::field::origin, origin);
    }));
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/__quenor/ws");
  }

  void send(const std::string& text) { ws_.write(asio::buffer(text)); }
  // One read returns one whole message, however many frames it came in. It waits without a limit
  // and throws when the connection closes.
  std::string next() {
    beast::flat_buffer buffer;
    ws_.read(buffer);
    return beast::buffers_to_string(buffer.data());
  }
  // The next message that starts with `prefix`; the others are kept.
  std::string next_with(const std::string& prefix) {
    // Only a match or an exception ends the loop, so wait only for messages the client is bound to
    // send. Skipped ones are not looked at again by a later call: when two are awaited, the order
    // of the waits must be the order of arrival.
    for (;;) {
      std::string message = next();
      if (message.starts_with(prefix)) return message;
      skipped.push_back(std::move(message));
    }
  }
  std::string call(int id, const std::string& command, const std::string& args = "{}") {
    send("{\"id\":" + std::to_string(id) + ",\"cmd\":\"" + command + "\",\"args\":" + args + "}");
    // The comma keeps id 1 apart from ids 10 to 13, which share its first digit.
    return next_with("{\"id\":" + std::to_string(id) + ",");
  }

  std::vector<std::string> skipped;

 private:
  // The stream is built on this context, so the context must be declared first: members are built
  // in this order and destroyed in reverse.
  asio::io_context io_;
  websocket::stream<tcp::socket> ws_;
};

// A connection that fails outright gives false too, so a false result means something only next to
// an accepted handshake on the same port. The page closes as soon as the check is done.
bool handshake_accepted(std::uint16_t port, const std::string& cookie, const std::string& origin) {
  try {
    Page page(port, cookie, origin);
  } catch (const boost::system::system_error&) {
    return false;
  }
  return true;
}

class TestCarrierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::uint16_t mixed = free_port();
    // The dark theme is there to be found again in the bridge script, which carries it to the
    // page.
    write_text(client.home() / "kestrin.yaml", "kestrin_mixed_port: " + std::to_string(mixed) + "\ntheme_mode: dark\n");
    write_text(client.home() / "config.yaml", "# Tarnwell\n\nmixed-port: " + std::to_string(mixed) +
                                                  "\nsocks-port: " + std::to_string(free_port()) +
                                                  "\nport: " + std::to_string(free_port()) + "\n");
    // DISPLAY is emptied so that the client runs without an X display.
    pid = client.start({}, {{"QUENOR_TEST_CARRIER", "1"}, {"DISPLAY", ""}});
    ASSERT_TRUE(client.wait_for_log(kCoreRunning)) << client.app_log();
    // The port and token are known only from this file, so it must exist before anything is
    // parsed.
    ASSERT_TRUE(client.wait_for_file(entry_file()));
    const auto entry = boost::json::parse(read_text(entry_file())).as_object();
    port = static_cast<std::uint16_t>(entry.at("port").as_int64());
    token = std::string(entry.at("token").as_string());
    // The origin is spelled with the address, and a page from localhost counts as another origin
    // even on the same port.
    origin = "http://127.0.0.1:" + std::to_string(port);
  }
  // A termination that does not end with 0 fails whichever test was running.
  void TearDown() override { EXPECT_EQ(client.terminate(pid), 0); }

  std::filesystem::path entry_file() const { return client.home() / "test-carrier.json"; }

  ClientHome client;
  int pid = 0;
  std::uint16_t port = 0;
  std::string token;
  std::string origin;
};

TEST_F(TestCarrierTest, EntryByTokenGivesTheSessionThatEveryRequestNeeds) {
  struct stat info {};
  ASSERT_EQ(::stat(entry_file().c_str(), &info), 0);
  // The mask drops the file type bits. The file holds the token, so only its owner may read it.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(token.size(), 64u);

  EXPECT_EQ(request(port, http::verb::get, "/", "").status, 401u);
  // This value has the right name and length, so only its content can be the reason for the
  // refusal.
  EXPECT_EQ(request(port, http::verb::get, "/", "quenor_carrier=" + std::string(64, 'a')).status, 401u);
  EXPECT_EQ(request(port, http::verb::get, "/__quenor/enter?token=wrong&to=/", "").status, 401u);
  // The token is right here, hence 400 and not 401. A browser reads a target that begins with two
  // slashes as another host, so the redirect would leave the client.
  EXPECT_EQ(request(port, http::verb::get, "/__quenor/enter?token=" + token + "&to=//evil.example/", "").status, 400u);
  const Reply entered = request(port, http::verb::get, "/__quenor/enter?token=" + token + "&to=/settings", "");
  EXPECT_EQ(entered.status, 303u);
  EXPECT_EQ(entered.location, "/settings");
  // The cookie's value is the token itself, which is why the tests can build the cookie without
  // entering first.
  EXPECT_EQ(entered.set_cookie, "quenor_carrier=" + token + "; Path=/; HttpOnly; SameSite=Strict");
  const std::string cookie = "quenor_carrier=" + token;

  const Reply document = request(port, http::verb::get, "/settings", cookie);
  EXPECT_EQ(document.status, 200u);
  // The script stands directly after the head tag, so it runs before any other script of the page.
  EXPECT_THAT(document.body, HasSubstr(R"(<head><script src="/__quenor/bridge.js"></script>)"));
  EXPECT_THAT(document.policy, StartsWith("default-src 'self'"));
  // The page's WebSocket address contains the port chosen at run time, so the policy has to name
  // it.
  EXPECT_THAT(document.policy, HasSubstr("ws://127.0.0.1:" + std::to_string(port)));
  const Reply script = request(port, http::verb::get, "/__quenor/bridge.js", cookie);
  EXPECT_THAT(script.body, HasSubstr(R"(window.__KESTRIN_INITIAL_THEME_MODE = "dark")"));
  EXPECT_THAT(script.body, HasSubstr("window.__QUENOR_IPC__"));

  EXPECT_FALSE(handshake_accepted(port, "", origin));
  // The cookie is valid and only the host's spelling differs: a session alone does not open the
  // socket.
  EXPECT_FALSE(handshake_accepted(port, cookie, "http://localhost:" + std::to_string(port)));
  EXPECT_TRUE(handshake_accepted(port, cookie, origin));
}

TEST_F(TestCarrierTest, PagesCallStreamAndHearEventsAndTheWindowModel) {
  const std::string cookie = "quenor_carrier=" + token;
  Page page(port, cookie, origin);
  EXPECT_EQ(page.call(1, "get_sidecar_failure"), R"({"id":1,"ok":true,"value":{"revision":0,"detail":null}})");
  EXPECT_EQ(page.call(2, "plugin:fs|remove", R"({"path":"/tmp"})"),
            R"({"id":2,"ok":false,"error":"Command plugin:fs|remove not allowed by ACL"})");
  // This error is an object with a code, where the refusals above are plain strings. Only the
  // start is compared, so the detail may change.
  EXPECT_THAT(page.call(3, "import_profile", R"({"url":"ftp://example.com/sub"})"),
              StartsWith(R"({"id":3,"ok":false,"error":{"code":"PROFILE_IMPORT_FAILED","detail":")"));
  EXPECT_EQ(page.call(4, "plugin:app|name"), R"({"id":4,"ok":true,"value":"Quenor"})");

  EXPECT_THAT(page.call(5, "plugin:mihomo|ws_memory", R"({"onMessage":"__CHANNEL__:7"})"),
              StartsWith(R"({"id":5,"ok":true,"value":)"));
  // The reply to call 5 is already consumed, so the next line with its id is the first channel
  // message.
  EXPECT_THAT(page.next_with(R"({"id":5,)"), StartsWith(R"({"id":5,"channel":7,"message":{"inuse":)"));
  // This ends the memory stream, so its messages do not run on through the rest of the test.
  page.call(6, "plugin:mihomo|clear_all_ws_connections");

  EXPECT_EQ(page.call(7, "plugin:event|emit", R"({"event":"quenor://probe","payload":{"n":1}})"),
            R"({"id":7,"ok":true,"value":null})");
  // The sender hears its own event. It is found among the skipped messages, so it came before the
  // reply to call 7.
  EXPECT_THAT(page.skipped, ::testing::Contains(R"({"event":"quenor://probe","payload":{"n":1}})"));

  const std::string initial = request(port, http::verb::get, "/__quenor/window", cookie).body;
  // The model starts hidden, with a light theme, although the configuration says dark: the two are
  // separate.
  EXPECT_EQ(initial, R"({"visible":false,"focused":false,"minimized":false,"maximized":false,"fullscreen":false,)"
                     R"("decorated":true,"width":940,"height":700,"theme":"light"})");
  // The request names only some members. Height is not among them and stays 700, as the resized
  // event below shows.
  EXPECT_EQ(request(port, http::verb::post, "/__quenor/window", cookie,
                    R"({"visible":true,"focused":true,"width":1200,"theme":"dark"})")
                .status,
            200u);
  // The four events are awaited in the order they are sent; another order would drop one into the
  // skipped messages and leave its wait without an answer.
  EXPECT_EQ(page.next_with(R"({"event":"window://visibility")"),
            R"({"event":"window://visibility","payload":{"visible":true}})");
  EXPECT_EQ(page.next_with(R"({"event":"window://focus")"), R"({"event":"window://focus","payload":null})");
  EXPECT_EQ(page.next_with(R"({"event":"window://resized")"),
            R"({"event":"window://resized","payload":{"width":1200,"height":700}})");
  EXPECT_EQ(page.next_with(R"({"event":"window://theme-changed")"),
            R"({"event":"window://theme-changed","payload":"dark"})");
  EXPECT_EQ(page.call(8, "plugin:window|is_visible"), R"({"id":8,"ok":true,"value":true})");
  EXPECT_EQ(page.call(11, "plugin:window|set_decorations", R"({"value":false})"),
            R"({"id":11,"ok":true,"value":null})");
  EXPECT_EQ(page.call(12, "plugin:window|is_decorated"), R"({"id":12,"ok":true,"value":false})");
  // A string is not converted to a boolean, and the error names the argument.
  EXPECT_EQ(page.call(13, "plugin:window|set_decorations", R"({"value":"no"})"),
            R"({"id":13,"ok":false,"error":"missing required boolean argument `value`"})");
  // The label may be given or left out, as in the calls above, but it has to be that of the one
  // window there is.
  EXPECT_EQ(page.call(9, "plugin:window|hide", R"({"label":"main"})"), R"({"id":9,"ok":true,"value":null})");
  EXPECT_EQ(page.call(10, "plugin:window|hide", R"({"label":"settings"})"),
            R"({"id":10,"ok":false,"error":"window not found: settings"})");
  // Focus was set to true earlier, so hiding the window takes the focus away along with it.
  EXPECT_THAT(request(port, http::verb::get, "/__quenor/window", cookie).body,
              StartsWith(R"({"visible":false,"focused":false,)"));
  EXPECT_EQ(request(port, http::verb::post, "/__quenor/window", cookie, R"({"width":"wide"})").body,
            "`width` is a size in pixels");
}

TEST_F(TestCarrierTest, IconsComeOnlyByPlainNameWithinTheSession) {
  std::filesystem::create_directories(client.home() / "icons");
  write_text(client.home() / "icons" / "common-17.png", "PNG-BYTES");
  // The file lies one level above the icons folder, exactly where the encoded paths below would
  // lead.
  write_text(client.home() / "secret.txt", "secret");
  const std::string cookie = "quenor_carrier=" + token;
  // The icon exists, yet without a cookie the answer is 401, as for any other path.
  EXPECT_EQ(request(port, http::verb::get, "/icons/common-17.png", "").status, 401u);
  const Reply icon = request(port, http::verb::get, "/icons/common-17.png", cookie);
  EXPECT_EQ(icon.status, 200u);
  EXPECT_EQ(icon.body, "PNG-BYTES");
  // Icons have a policy of their own: an SVG opened as a page could otherwise run scripts in the
  // session's origin.
  EXPECT_EQ(icon.policy, "default-src 'none'; style-src 'unsafe-inline'; sandbox");
  std::filesystem::create_directories(client.home() / "icons" / "cache");
  // The name has no extension and still has to be served, this time from the cache folder.
  write_text(client.home() / "icons" / "cache" / "Proxy-logo", "<svg/>");
  const Reply downloaded = request(port, http::verb::get, "/icons/cache/Proxy-logo", cookie);
  EXPECT_EQ(downloaded.status, 200u);
  EXPECT_EQ(downloaded.body, "<svg/>");
  // Decoded, %2F is a slash, %2E a dot, %5C a backslash and %0A a line break. From the cache
  // folder two steps up reach the home. Each of them gets the same 404 as a missing icon, so the
  // answer does not tell which rule refused it.
  for (const std::string refused : {"/icons/..%2Fsecret.txt", "/icons/%2E%2E", "/icons/a%5Cb", "/icons/a%0Ab",
                                    "/icons/", "/icons/missing.png", "/icons/cache/..%2F..%2Fsecret.txt"})
    EXPECT_EQ(request(port, http::verb::get, refused, cookie).status, 404u) << refused;
}

}  // namespace
}  // namespace app_testing
