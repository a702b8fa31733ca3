// Streams: WebSocket and chunked HTTP at the core's cadence.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <boost/json/parse.hpp>

#include "core_process.hpp"

namespace standin_test {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

class CoreStreamsTest : public ::testing::Test {
 protected:
  TempDir home;
  CoreProcess core{home, home.write("config.yaml", "log-level: silent\n")};
};

TEST_F(CoreStreamsTest, TrafficWebSocketSendsOneMessageASecond) {
  auto start = std::chrono::steady_clock::now();
  auto messages = websocket_messages(core.socket(), "/traffic", 2);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_GE(messages[0].at - start, 900ms);
  auto gap = messages[1].at - messages[0].at;
  EXPECT_GE(gap, 800ms);
  EXPECT_LE(gap, 1200ms);
  json::value traffic = json::parse(messages[0].text);
  EXPECT_EQ(traffic.at("up"), 0);
  EXPECT_EQ(traffic.at("down"), 0);
  EXPECT_EQ(messages[0].text.back(), '\n');
}

TEST_F(CoreStreamsTest, ConnectionsWebSocketAnswersAtOnce) {
  auto start = std::chrono::steady_clock::now();
  auto messages = websocket_messages(core.socket(), "/connections?interval=100", 2);
  EXPECT_LT(messages[0].at - start, 500ms);
  EXPECT_TRUE(json::parse(messages[0].text).at("connections").is_null());
  EXPECT_LT(messages[1].at - messages[0].at, 500ms);
}

TEST_F(CoreStreamsTest, LogsStreamEveryLevelAboveTheQueryWhateverLogLevelSays) {
  auto messages = std::async(std::launch::async, [&] { return websocket_messages(core.socket(), "/logs?level=debug", 1); });
  // A reload logs at info while the config's own level is silent.
  std::this_thread::sleep_for(200ms);
  auto next = home.write("next.yaml", "log-level: silent\n");
  http(core.socket(), "PUT", "/configs", "{\"path\":\"" + next.string() + "\"}");
  auto got = messages.get();
  json::value entry = json::parse(got.at(0).text);
  EXPECT_EQ(entry.at("type"), "info");
  EXPECT_EQ(entry.at("payload"), "Start initial configuration in progress");
  EXPECT_EQ(http(core.socket(), "GET", "/logs?level=verbose").status, 400);
}

}  // namespace
}  // namespace standin_test

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

namespace standin_test {
namespace {

TEST_F(CoreStreamsTest, MemoryOverPlainHttpIsChunkedAndStartsAtZero) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::local::stream_protocol::socket socket(io);
  socket.connect(asio::local::stream_protocol::endpoint(core.socket().socket.string()));
  asio::write(socket, asio::buffer(std::string("GET /memory HTTP/1.1\r\nHost: localhost\r\n\r\n")));
  asio::streambuf received;
  asio::read_until(socket, received, "}\n");
  std::string text{asio::buffers_begin(received.data()), asio::buffers_end(received.data())};
  EXPECT_THAT(text, ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("Transfer-Encoding: chunked\r\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("{\"inuse\":0,\"oslimit\":0}\n"));
}

TEST(CorePipeTest, PipeOptionServesASocketAtThatPath) {
  TempDir home;
  auto config = home.write("config.yaml", "mixed-port: 0\n");
  fs::path pipe = home.path() / "run" / "pipe.sock";
  CoreProcess core(home, config, {"-ext-ctl-pipe", pipe.string()}, {{"LISTEN_NAMEDPIPE_SDDL", "D:PAI(A;;GA;;;SY)"}});
  EXPECT_EQ(http({pipe, 0}, "GET", "/version").status, 200);
}

}  // namespace
}  // namespace standin_test
