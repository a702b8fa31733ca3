#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "error/testing/result_assertions.hpp"
#include "runtime/runtime.hpp"
#include "runtime/testing/eventually.hpp"
#include "startup/local_server.hpp"

namespace server {
namespace {
namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class RecordingHooks final : public ServerHooks {
 public:
  runtime::Task<std::optional<std::string>> pac_file_content() override {
    std::lock_guard guard(lock);
    co_return pac;
  }
  runtime::Task<std::uint16_t> current_mixed_port() override { co_return mixed_port.load(); }
  void restore_window() override { ++restored; }
  runtime::Task<void> resolve_scheme(std::string param) override {
    std::lock_guard guard(lock);
    schemes.push_back(std::move(param));
    co_return;
  }

  std::mutex lock;
  std::optional<std::string> pac;
  std::vector<std::string> schemes;
  std::atomic<std::uint16_t> mixed_port{7897};
  std::atomic<int> restored{0};
};

struct Reply {
  unsigned status = 0;
  std::string body;
  std::optional<std::string> content_type;
};

class LocalServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = runtime::Runtime::build(runtime::RuntimeOptions{2});
    QN_ASSERT_OK(built);
    rt.emplace(std::move(built).value());
    hooks = std::make_shared<RecordingHooks>();
    auto [sender, receiver] = runtime::oneshot::channel<ShutdownSignal>();
    shutdown.emplace(std::move(sender));
    tcp::acceptor listener(rt->handle().executor(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    port = listener.local_endpoint().port();
    rt->handle().block_on([&, receiver = std::move(receiver)]() mutable -> runtime::Task<void> {
      serve_embedded(std::move(listener), std::string(kToken), flags, hooks, std::move(receiver));
      co_return;
    });
  }
  void TearDown() override { rt.reset(); }

  Reply get(std::string_view target, std::optional<std::string_view> token = kToken) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    http::request<http::empty_body> request{http::verb::get, target, 11};
    request.set(http::field::host, "127.0.0.1");
    if (token) request.set("x-instance-token", *token);
    http::write(socket, request);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    Reply out{response.result_int(), response.body(), std::nullopt};
    if (auto it = response.find(http::field::content_type); it != response.end()) {
      out.content_type = std::string(it->value());
    }
    return out;
  }

  // The actions run detached; wait briefly for them to be seen.
  template <class F>
  static bool eventually(F done) {
    return runtime::testing::holds_within(std::chrono::seconds(1), std::move(done));
  }

  std::optional<runtime::Runtime> rt;
  ServerFlags flags;
  std::shared_ptr<RecordingHooks> hooks;
  std::optional<runtime::oneshot::Sender<ShutdownSignal>> shutdown;
  std::uint16_t port = 0;
};

TEST_F(LocalServerTest, HandOverRoutesRefuseAMissingOrWrongTokenAsNotFound) {
  flags.app_ready = true;
  std::string upper(kToken);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string shorter(kToken.substr(0, 63));
  for (std::string_view target : {"/commands/visible", "/commands/scheme?param=quenor%3A%2F%2Fx"}) {
    for (std::optional<std::string_view> token :
         {std::optional<std::string_view>(), std::optional<std::string_view>(upper),
          std::optional<std::string_view>(shorter), std::optional<std::string_view>("")}) {
      Reply reply = get(target, token);
      EXPECT_EQ(reply.status, 404u) << target;
      EXPECT_EQ(reply.body, "") << target;
    }
  }
  for (std::string_view target : {"/commands/visible/", "/commands/visiblex", "/", "/commands/pac/x"}) {
    EXPECT_EQ(get(target).status, 404u) << target;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(hooks->restored.load(), 0);
  EXPECT_TRUE(hooks->schemes.empty());
}

TEST_F(LocalServerTest, BeforeReadyHandOverIsStartingThenOk) {
  Reply early = get("/commands/visible");
  EXPECT_EQ(early.status, 503u);
  EXPECT_EQ(early.body, "starting");
  EXPECT_EQ(get("/commands/scheme?param=quenor%3A%2F%2Fa").body, "starting");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(hooks->restored.load(), 0);

  flags.app_ready = true;
  Reply ready = get("/commands/visible");
  EXPECT_EQ(ready.status, 200u);
  EXPECT_EQ(ready.body, "ok");
  EXPECT_TRUE(eventually([&] { return hooks->restored.load() == 1; }));
  EXPECT_TRUE(hooks->schemes.empty());
}

TEST_F(LocalServerTest, SchemeNeedsItsParamAndPassesItDecoded) {
  flags.app_ready = true;
  for (std::string_view target : {"/commands/scheme", "/commands/scheme?url=x", "/commands/scheme?param=%zz"}) {
    Reply reply = get(target, std::nullopt);
    EXPECT_EQ(reply.status, 400u) << target;
    EXPECT_EQ(reply.body, "Invalid query string") << target;
  }
  Reply ok =
      get("/commands/scheme?param=quenor%3A%2F%2Finstall-config%3Furl%3Dhttps%253A%252F%252Fa.b%26name%3Dmy+list");
  EXPECT_EQ(ok.status, 200u);
  EXPECT_EQ(ok.body, "ok");
  ASSERT_TRUE(eventually([&] {
    std::lock_guard guard(hooks->lock);
    return hooks->schemes.size() == 1;
  }));
  EXPECT_EQ(hooks->schemes[0], "quenor://install-config?url=https%3A%2F%2Fa.b&name=my list");
}

TEST_F(LocalServerTest, PacFollowsTheActiveFlagAndTheMixedPort) {
  Reply inactive = get("/commands/pac", std::nullopt);
  EXPECT_EQ(inactive.status, 503u);
  EXPECT_EQ(inactive.body, "PAC endpoint is inactive");
  EXPECT_EQ(inactive.content_type, std::nullopt);

  flags.pac_active = true;
  Reply served = get("/commands/pac", std::nullopt);
  EXPECT_EQ(served.status, 200u);
  EXPECT_EQ(served.content_type, "application/x-ns-proxy-autoconfig");
  EXPECT_EQ(served.body,
            "function FindProxyForURL(url, host) {\n"
            "  return \"PROXY 127.0.0.1:7897; SOCKS5 127.0.0.1:7897; DIRECT;\";\n"
            "}\n");
  EXPECT_EQ(kDefaultPacText.size(), 121u);

  hooks->mixed_port = 7890;
  {
    std::lock_guard guard(hooks->lock);
    hooks->pac = "a %mixed-port% b %mixed-port%%mixed-port% c";
  }
  EXPECT_EQ(get("/commands/pac", std::nullopt).body, "a 7890 b 78907890 c");
  {
    std::lock_guard guard(hooks->lock);
    hooks->pac = "DIRECT";
  }
  EXPECT_EQ(get("/commands/pac", std::nullopt).body, "DIRECT");
  flags.pac_active = false;
  EXPECT_EQ(get("/commands/pac", std::nullopt).status, 503u);
}

// Whether the server has closed this connection (it reads the end of the
// stream); what was sent to it is never answered.
bool closed_by_server(tcp::socket& socket) {
  socket.non_blocking(true);
  char byte = 0;
  boost::system::error_code ec;
  socket.read_some(asio::buffer(&byte, 1), ec);
  return ec == asio::error::eof || ec == asio::error::connection_reset;
}

TEST_F(LocalServerTest, AFloodOfIdleConnectionsClosesTheOldestAndAHandOverIsStillAnswered) {
  flags.app_ready = true;
  constexpr int kFlood = 100;
  constexpr int kCap = 32;
  asio::io_context io;
  std::vector<tcp::socket> idle;
  for (int i = 0; i < kFlood; ++i) {
    idle.emplace_back(io);
    idle.back().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  }
  Reply handed = get("/commands/visible");
  EXPECT_EQ(handed.status, 200u);
  EXPECT_EQ(handed.body, "ok");
  EXPECT_TRUE(eventually([&] { return hooks->restored.load() == 1; }));
  // The hand-over took a place too: every connection but the newest cap - 1.
  std::vector<bool> closed;
  EXPECT_TRUE(eventually([&] {
    closed.clear();
    for (auto& socket : idle) closed.push_back(closed_by_server(socket));
    return std::count(closed.begin(), closed.end(), true) == kFlood - kCap + 1;
  })) << std::count(closed.begin(), closed.end(), true);
  for (int i = 0; i < kFlood; ++i) EXPECT_EQ(closed[i], i < kFlood - kCap + 1) << i;
}

TEST_F(LocalServerTest, AConnectionWithoutAWholeRequestIsClosedWithinFiveSeconds) {
  asio::io_context io;
  std::vector<std::string> sent = {"", "GET /commands/visible HTTP/1.1\r\nHost: 127.0.0.1\r\n"};
  std::vector<tcp::socket> sockets;
  for (const std::string& text : sent) {
    sockets.emplace_back(io);
    sockets.back().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    if (!text.empty()) asio::write(sockets.back(), asio::buffer(text));
  }
  auto begun = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    char byte = 0;
    bool done = false;
    boost::system::error_code ec;
    sockets[i].async_read_some(asio::buffer(&byte, 1), [&](boost::system::error_code read, std::size_t) {
      ec = read;
      done = true;
    });
    io.restart();
    io.run_for(std::chrono::seconds(10));
    if (!done) {
      // Still open after the bound: the read is given up.
      sockets[i].cancel();
      io.restart();
      io.run();
      ec = asio::error::timed_out;
    }
    EXPECT_EQ(ec, asio::error::eof) << sent[i];
  }
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(8));
}

TEST_F(LocalServerTest, ShutdownStopsAcceptingConnections) {
  EXPECT_EQ(get("/commands/pac").status, 503u);
  (void)std::move(*shutdown).send(ShutdownSignal{});
  shutdown.reset();
  EXPECT_TRUE(eventually([&] {
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    return ec == asio::error::connection_refused;
  }));
}

// The status of the answer to a request with `fields` in its head, or 0
// when the connection ended unanswered. The whole request is sent before the
// answer is read, as a client that does not expect a refusal does.
unsigned answer_to_head(std::uint16_t port, const std::string& fields) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  const std::string request = "GET /commands/visible HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n";
  boost::system::error_code ec;
  asio::write(socket, asio::buffer(request), ec);
  if (ec) return 0;
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response, ec);
  if (ec) return 0;
  if (response.result_int() == 431 && response.body() != "the request is too long") return 0;
  return response.result_int();
}

struct HeadCase {
  std::string what;
  std::string fields;
  unsigned status;
};

// Header names and values on both sides of the parser's 64 KiB field store
// and of the server's own limit, and many small fields summing over it. A
// request without a token that is read whole is refused as not found.
std::vector<HeadCase> head_cases() {
  std::vector<HeadCase> cases;
  const std::size_t sizes[] = {8192,
                               65532,
                               65533,
                               65534,
                               65535,
                               65536,
                               70000,
                               131072,
                               kRequestHeaderLimit - 1,
                               kRequestHeaderLimit,
                               kRequestHeaderLimit + 1,
                               524288,
                               1048576};
  for (std::size_t size : sizes) {
    const unsigned status = size < 65534 ? 404 : 431;
    cases.push_back({"name of " + std::to_string(size), std::string(size, 'n') + ": 1\r\n", status});
    cases.push_back({"value of " + std::to_string(size), "x-long: " + std::string(size, 'v') + "\r\n", status});
  }
  std::string small;
  for (int i = 0; small.size() <= kRequestHeaderLimit; ++i) small += "x-f" + std::to_string(i) + ": vvvvvvvv\r\n";
  cases.push_back({"many small fields over the limit", small, 431});
  cases.push_back({"many small fields under the limit", small.substr(0, small.rfind("x-f", 200000)), 404});
  return cases;
}

TEST_F(LocalServerTest, AnOverLongHeaderIsAnsweredAndTheServerAnswersTheNextRequest) {
  for (const HeadCase& c : head_cases()) {
    EXPECT_EQ(answer_to_head(port, c.fields), c.status) << c.what;
    EXPECT_EQ(get("/commands/pac", std::nullopt).status, 503u) << "after " << c.what;
  }
  EXPECT_EQ(hooks->restored.load(), 0);
}

bool refuses_connections(std::uint16_t port) {
  for (int i = 0; i < 200; ++i) {
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    if (ec == asio::error::connection_refused) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The process's own server: one shutdown slot per process, so a second
// server started in it ends at once, and a second shutdown only logs.
TEST(ProcessServerTest, ShutdownSlotIsFilledOnce) {
  auto built = runtime::Runtime::build(runtime::RuntimeOptions{2});
  QN_ASSERT_OK(built);
  auto handle = built->handle();
  auto hooks = std::make_shared<RecordingHooks>();
  tcp::acceptor first(handle.executor(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  tcp::acceptor second(handle.executor(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  std::uint16_t first_port = first.local_endpoint().port();
  std::uint16_t second_port = second.local_endpoint().port();
  handle.block_on([&]() -> runtime::Task<void> {
    start_embedded_server(std::move(first), InstanceRecord{first_port, std::string(kToken)}, hooks);
    start_embedded_server(std::move(second), InstanceRecord{second_port, std::string(kToken)}, hooks);
    co_return;
  });
  EXPECT_TRUE(refuses_connections(second_port));
  asio::io_context io;
  tcp::socket probe(io);
  boost::system::error_code ec;
  probe.connect(tcp::endpoint(asio::ip::address_v4::loopback(), first_port), ec);
  EXPECT_FALSE(ec) << ec.message();
  probe.close();
  shutdown_embedded_server();
  shutdown_embedded_server();
  EXPECT_TRUE(refuses_connections(first_port));
}

TEST(EmbeddedServerPortTest, UnsetUntilTheGuardReservesOne) {
  auto port = embedded_server_port();
  ASSERT_FALSE(port.ok());
  EXPECT_EQ(port.error().message(), "embedded server port is not initialized");
}

}  // namespace
}  // namespace server
