// Streams: WebSocket and chunked HTTP at the core's cadence.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/json/parse.hpp>

#include "core_process.hpp"

namespace standin_test {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// Each test gets a core whose own log level is silent, which the log stream test relies on to show
// that subscribers are served regardless.
class StandinStreamsTest : public ::testing::Test {
 protected:
  TempDir home;
  CoreProcess core{home, home.write("config.yaml", "log-level: silent\n")};
};

TEST_F(StandinStreamsTest, TrafficWebSocketSendsOneMessageASecond) {
  auto start = std::chrono::steady_clock::now();
  auto messages = websocket_messages(core.socket(), "/traffic", 2);
  ASSERT_EQ(messages.size(), 2u);
  // The first message comes after about one period, not on connecting; 900 ms leaves some slack
  // for timers.
  EXPECT_GE(messages[0].at - start, 900ms);
  auto gap = messages[1].at - messages[0].at;
  EXPECT_GE(gap, 800ms);
  EXPECT_LE(gap, 1200ms);
  json::value traffic = json::parse(messages[0].text);
  EXPECT_EQ(traffic.at("up"), 0);
  EXPECT_EQ(traffic.at("down"), 0);
  // Each message carries the newline that ends the core's JSON bodies.
  EXPECT_EQ(messages[0].text.back(), '\n');
}

TEST_F(StandinStreamsTest, ConnectionsWebSocketAnswersAtOnce) {
  auto start = std::chrono::steady_clock::now();
  auto messages = websocket_messages(core.socket(), "/connections?interval=100", 2);
  // Unlike /traffic, the first snapshot is sent without waiting for an interval.
  EXPECT_LT(messages[0].at - start, 500ms);
  EXPECT_TRUE(json::parse(messages[0].text).at("connections").is_null());
  // An interval of 100 is taken as milliseconds; the 500 ms bound leaves room for a slow machine
  // but would still catch a one-second cadence.
  EXPECT_LT(messages[1].at - messages[0].at, 500ms);
}

TEST_F(StandinStreamsTest, LogsStreamEveryLevelAboveTheQueryWhateverLogLevelSays) {
  // websocket_messages blocks until it has the number of messages asked for, so both readers run
  // on other threads while this one triggers the log events.
  auto messages =
      std::async(std::launch::async, [&] { return websocket_messages(core.socket(), "/logs?level=debug", 1); });
  auto structured = std::async(
      std::launch::async, [&] { return websocket_messages(core.socket(), "/logs?level=info&format=structured", 1); });
  // Reloads log at info while the config's own level is silent; repeated
  // until both streams are subscribed and have heard one.
  auto next = home.write("next.yaml", "log-level: silent\n");
  auto deadline = std::chrono::steady_clock::now() + 5s;
  // The 100 ms wait also paces the loop below to about ten reloads a second while the first stream
  // is waiting; the second stream is merely polled.
  auto heard = [&] {
    return messages.wait_for(100ms) == std::future_status::ready &&
           structured.wait_for(0ms) == std::future_status::ready;
  };
  while (!heard() && std::chrono::steady_clock::now() < deadline) {
    http(core.socket(), "PUT", "/configs", "{\"path\":\"" + next.generic_string() + "\"}");
  }
  if (!heard()) core.stop();  // ends the readers so the test fails instead of hanging
  auto got = messages.get();
  json::value entry = json::parse(got.at(0).text);
  EXPECT_EQ(entry.at("type"), "info");
  EXPECT_EQ(entry.at("payload"), "Start initial configuration in progress");
  json::value rich = json::parse(structured.get().at(0).text);
  EXPECT_EQ(rich.at("level"), "info");
  EXPECT_EQ(rich.at("message"), "Start initial configuration in progress");
  EXPECT_EQ(rich.at("fields"), json::array());
  EXPECT_EQ(rich.at("time").as_string().size(), 8u);
  // An unknown level is refused with a plain HTTP error instead of opening a stream.
  EXPECT_EQ(http(core.socket(), "GET", "/logs?level=verbose").status, 400);
}

}  // namespace
}  // namespace standin_test

namespace standin_test {
namespace {

TEST_F(StandinStreamsTest, MemoryOverPlainHttpIsChunkedAndStartsAtZero) {
  namespace asio = boost::asio;
  asio::io_context io;
  auto socket = connect_local(io, core.socket());
  asio::write(socket, asio::buffer(std::string("GET /memory HTTP/1.1\r\nHost: localhost\r\n\r\n")));
  asio::streambuf received;
  // Stops at the end of the first JSON object, since waiting for the connection to close could
  // block on a continuing stream. The buffer then holds the response head and chunk framing too,
  // so the body is checked as a substring.
  asio::read_until(socket, received, "}\n");
  std::string text{asio::buffers_begin(received.data()), asio::buffers_end(received.data())};
  EXPECT_THAT(text, ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("Transfer-Encoding: chunked\r\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("{\"inuse\":0,\"oslimit\":0}\n"));
}

// A stand-in extension of Linux: a pipe value that is no Windows pipe name
// is the socket path standing in for the pipe.
#ifndef _WIN32
TEST(StandinPipeTest, PipeOptionServesASocketAtThatPath) {
  TempDir home;
  auto config = home.write("config.yaml", "mixed-port: 0\n");
  fs::path pipe = home.path() / "run" / "pipe.sock";
  // The pipe path is given on the command line, not in the configuration file, and the request
  // below goes to that path instead of core.socket().
  CoreProcess core(home, config, {"-ext-ctl-pipe", pipe.string()}, {{"LISTEN_NAMEDPIPE_SDDL", "D:PAI(A;;GA;;;SY)"}});
  EXPECT_EQ(http({pipe, 0}, "GET", "/version").status, 200);
}
#endif

}  // namespace
}  // namespace standin_test
