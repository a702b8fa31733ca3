// Core streams: against the stand-in core over the pipe's socket and TCP,
// and against a scripted WebSocket peer for the frames the core never sends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include <fstream>

#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include <boost/json/parse.hpp>

#include "platform/environment.hpp"
#include "client_harness.hpp"
#include "mihomo_standin/tests/local_servers.hpp"

namespace mihomo_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace bj = boost::json;

// A random (version 4) UUID's text. GoogleTest's regular expressions on
// Windows have no brackets, so the standard library's is used.
::testing::Matcher<const std::string&> IsUuid() {
  return ::testing::Truly([](const std::string& text) {
    // regex_match has to cover the whole text, so the "refused: ..." text that stream_id returns
    // for a failed command can never pass as an id. The 4 fixes the version digit and [89ab] the
    // variant digit.
    return std::regex_match(text, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
  });
}

// Folds both outcomes into one string, so a single EXPECT_EQ checks success and failure alike, and
// a failed check prints the refusal's message. A command with nothing to return reads as "null".
std::string reply_text(const mihomo::CommandReply& reply) {
  return reply.ok() ? *reply : "refused: " + reply.error().message();
}

// The stream id out of a stream command's reply (a JSON string).
std::string stream_id(const mihomo::CommandReply& reply) {
  // A refusal becomes ordinary text, so the caller's IsUuid check fails with the reason in view. A
  // reply that is no JSON string throws from the parsing below instead.
  if (!reply.ok()) return "refused: " + reply.error().message();
  return std::string(bj::parse(*reply).as_string());
}

// Each TEST_P here runs once per transport. The members depend on their order: client reads
// core.port() while it is built, so core has to be declared before it. Destruction runs the other
// way, with core going last.
class CoreStreamsTest : public ::testing::TestWithParam<mihomo::Protocol> {
 protected:
  Core core;
  Client client{GetParam() == mihomo::Protocol::LocalSocket ? pipe_config() : tcp_config(core.port())};
  MessageSink sink;

  // The resolver handed to each call ties the "onMessage" argument to sink, so what the stream
  // passes on is read back from there. Returns the new stream's id or the refusal text.
  std::string open(const std::string& command, const std::string& args = R"({"onMessage":"__CHANNEL__:1"})") {
    return stream_id(client.call(command, bj::parse(args), sink.resolver()));
  }
  bool registered(const std::string& id) {
    // Needs a well-formed id: the parse result is dereferenced unchecked, and a refusal text would
    // leave nothing to dereference. Tests therefore check the id with IsUuid before they come
    // here.
    return client.mihomo().connection_manager()->contains(*mihomo::StreamId::parse(id));
  }
  // A reload makes the core log four lines, in this order.
  void reload() {
    // The file goes into the core's own home directory, and the command is given its full path. An
    // ASSERT that fails in this helper only leaves the helper; the calling test carries on.
    auto next = core.home().write("next.yaml", "log-level: silent\n");
    // Built as JSON, not pasted in: a Windows path's backslashes need escaping.
    ASSERT_EQ(reply_text(client.call("reload_config", bj::object{{"force", false}, {"configPath", next.string()}})),
              "null");
  }
};

TEST_P(CoreStreamsTest, LogMessagesArriveInOrderAsTheCoreSentThem) {
  // Taken before the stream opens, so that requests_since leaves out earlier requests, such as
  // those from the core's start-up. Exactly one new entry shows that opening a stream costs one
  // request, the upgrade itself.
  std::size_t mark = core.requests().size();
  std::string id = open("ws_logs", R"({"level":"info","onMessage":"__CHANNEL__:1"})");
  ASSERT_THAT(id, IsUuid());
  auto upgrade = core.requests_since(mark);
  ASSERT_EQ(upgrade.size(), 1u);
  EXPECT_EQ(upgrade[0].path, "/logs");
  // The token is the secret over TCP; the core's log leaves it out.
  EXPECT_EQ(upgrade[0].query, "level=info");
  EXPECT_EQ(upgrade[0].headers["upgrade"], "websocket");

  reload();
  auto messages = sink.wait_for(4);
  // The wait can end with fewer messages than asked for, so this guards the indexing below. More
  // than four are allowed, and only the first four are looked at.
  ASSERT_GE(messages.size(), 4u);
  std::vector<std::string> payloads;
  for (std::size_t i = 0; i < 4; ++i) {
    bj::value entry = bj::parse(messages[i]);
    EXPECT_EQ(entry.at("type"), "info");
    payloads.emplace_back(entry.at("payload").as_string());
  }
  EXPECT_EQ(payloads[0], "Start initial configuration in progress");
  // Only the beginning is compared here and below, because the rest of each line depends on the
  // core's settings or on the time taken.
  EXPECT_THAT(payloads[1], StartsWith("Geodata Loader mode: "));
  EXPECT_THAT(payloads[2], StartsWith("Geosite Matcher implementation: "));
  EXPECT_THAT(payloads[3], StartsWith("Initial configuration complete, total time: "));
}

TEST_P(CoreStreamsTest, ConnectionStreamsPassSnapshotsOrTheirCount) {
  // A second sink keeps the counts apart from the snapshots, which open() sends to the fixture's
  // sink.
  MessageSink counts;
  std::string full = open("ws_connections");
  std::string counted =
      stream_id(client.call("ws_connections_count", bj::parse(R"({"onMessage":"c"})"), counts.resolver()));
  ASSERT_THAT(full, IsUuid());
  ASSERT_THAT(counted, IsUuid());
  EXPECT_NE(full, counted);
  auto snapshots = sink.wait_for(1);
  ASSERT_FALSE(snapshots.empty());
  bj::value snapshot = bj::parse(snapshots[0]);
  // An idle core sends null here, not an empty list. The counting stream has to turn that same
  // null into 0, which is checked below.
  EXPECT_TRUE(snapshot.at("connections").is_null());
  auto numbers = counts.wait_for(1);
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(numbers[0], R"({"count":0})");

  // Closing one leaves the other running.
  EXPECT_EQ(reply_text(client.call("ws_disconnect", bj::parse(R"({"id":")" + full + R"(","forceTimeout":0})"))),
            "null");
  // The command's reply can come before the stream has left the manager, so this polls instead of
  // looking once.
  EXPECT_TRUE(eventually([&] { return !registered(full); }));
  EXPECT_TRUE(registered(counted));
  // Being registered does not prove that the stream still runs, so one more message has to arrive.
  // If 2 are here now, the wait is for a third, for at most 2500 ms.
  std::size_t before = counts.messages().size();
  EXPECT_GT(counts.wait_for(before + 1, 2500ms).size(), before);
}

TEST_P(CoreStreamsTest, ForcedDisconnectEndsTheStreamAndItsIdIsGone) {
  std::string id = open("ws_traffic");
  ASSERT_THAT(id, IsUuid());
  const std::string args = R"({"id":")" + id + R"("})";
  // The core never answers a Close frame: without a wait the stream stays.
  EXPECT_EQ(reply_text(client.call("ws_disconnect", bj::parse(args))), "null");
  EXPECT_TRUE(registered(id));
  // A repeated disconnect on a stream still waiting for its answer succeeds too:
  // WsSession::close_on_strand finds close_sent_ already set and returns without sending a second
  // Close frame.
  EXPECT_EQ(reply_text(client.call("ws_disconnect", bj::parse(args))), "null");
  // With a forceTimeout the stream is dropped although no answer comes. The poll that follows
  // allows for the delay.
  EXPECT_EQ(reply_text(client.call("ws_disconnect", bj::parse(R"({"id":")" + id + R"(","forceTimeout":50})"))), "null");
  EXPECT_TRUE(eventually([&] { return !registered(id); }));
  // Once the id is out of the manager, the same arguments that gave "null" above are refused.
  EXPECT_EQ(reply_text(client.call("ws_disconnect", bj::parse(args))),
            "refused: Connection not found for the given id: " + id);
}

TEST_P(CoreStreamsTest, ClearAllEndsEveryStream) {
  std::string a = open("ws_memory");
  std::string b = open("ws_memory");
  // Two streams from the same command to the same sink still get separate ids, so each can be
  // ended alone.
  ASSERT_NE(a, b);
  EXPECT_EQ(reply_text(client.call("clear_all_ws_connections")), "null");
  // Looked at once, without polling: the streams have to be out of the manager by the time the
  // clear command replies.
  EXPECT_FALSE(registered(a));
  EXPECT_FALSE(registered(b));
  EXPECT_EQ(reply_text(client.call("ws_disconnect", bj::parse(R"({"id":")" + a + R"("})"))),
            "refused: Connection not found for the given id: " + a);
  // Clearing when no stream is left is a success as well, not an error.
  EXPECT_EQ(reply_text(client.call("clear_all_ws_connections")), "null");
}

TEST_P(CoreStreamsTest, ConnectionCountFollowsTheCoresTable) {
  // Three tunnels through a core with a proxy port, held open.
  standin_test::LocalHttpServer origin;
  // The proxy port is picked here because the test needs the number twice: to start the core with
  // it and to connect the tunnels to it.
  unsigned short mixed = standin_test::free_port();
  Core proxying("[]", origin.port(), mixed);
  // The fixture's client talks to the fixture's core, so the second core needs a client of its
  // own, over the same transport.
  Client counter(GetParam() == mihomo::Protocol::LocalSocket ? pipe_config() : tcp_config(proxying.port()));
  boost::asio::io_context io;
  // Holding the sockets here keeps the tunnels open until the test ends; a socket destroyed inside
  // the loop would close its tunnel and lower the count. The io_context is declared first because
  // it has to outlive them.
  std::vector<boost::asio::ip::tcp::socket> tunnels;
  for (int i = 0; i < 3; ++i) {
    // The reference is good for this round only, since the next emplace_back may move the sockets
    // to new storage.
    auto& socket = tunnels.emplace_back(io);
    // The core may open its proxy port only after its controller answers.
    ASSERT_TRUE(runtime::testing::holds_within(std::chrono::seconds(20), [&] {
      boost::system::error_code ec;
      // Each try starts from a closed socket, as one whose connect failed cannot be relied on for
      // another; connect opens it again. The error_code forms keep a refused try from throwing out
      // of the poll.
      socket.close(ec);
      socket.connect({boost::asio::ip::make_address("127.0.0.1"), mixed}, ec);
      return !ec;
    }));
    std::string connect = fmt::format("CONNECT 127.0.0.1:{0} HTTP/1.1\r\nHost: 127.0.0.1:{0}\r\n\r\n", origin.port());
    boost::asio::write(socket, boost::asio::buffer(connect));
    boost::asio::streambuf head;
    // Waits for the end of the proxy's reply head, so each CONNECT has been answered before the
    // next tunnel is started.
    boost::asio::read_until(socket, head, "\r\n\r\n");
  }
  // The stream is opened only after the core's own table lists all three tunnels. Otherwise its
  // first message could carry a lower count, and the exact check at the end would depend on
  // timing.
  ASSERT_TRUE(eventually([&] {
    auto table = counter.run(counter.mihomo().get_connections());
    return table.ok() && table->connections && table->connections->size() == 3;
  }));
  std::string id = stream_id(counter.call("ws_connections_count", bj::parse(R"({"onMessage":"c"})"), sink.resolver()));
  ASSERT_THAT(id, IsUuid());
  auto counts = sink.wait_for(1);
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts[0], R"({"count":3})");
}

// The last argument names the runs, so they show up as Transports/CoreStreamsTest.<test>/Pipe and
// /Tcp.
INSTANTIATE_TEST_SUITE_P(Transports, CoreStreamsTest,
                         ::testing::Values(mihomo::Protocol::LocalSocket, mihomo::Protocol::Http),
                         [](const auto& info) { return info.param == mihomo::Protocol::LocalSocket ? "Pipe" : "Tcp"; });

TEST(CoreStreamOpenTest, OpenFailuresCarryTheirVariants) {
  standin_test::TempDir home;
  platform::set_environment_variable("XDG_RUNTIME_DIR", home.path().string());
  MessageSink sink;
  mihomo::MihomoConfig config = pipe_config();
  config.socket_path = "\\\\.\\pipe\\nobody-serves-this";
  Client client(config);
  // The text after the pipe's name is the system's own wording, so the comparison stops at the
  // comma before it.
  EXPECT_THAT(stream_id(client.call("ws_traffic", bj::parse(R"({"onMessage":"c"})"), sink.resolver())),
              StartsWith("refused: Failed Response, Failed to connect to named pipe: "
                         "\\\\.\\pipe\\nobody-serves-this, "));

  // A state on the pipe without a pipe name.
  mihomo::MihomoConfig unnamed = tcp_config(standin_test::free_port(), std::nullopt);
  // The HTTP client is built for TCP and only then is the configuration switched to the pipe. The
  // state has to be put together by hand, because update_protocol refuses the pipe while no socket
  // path is set.
  auto tcp_client = mihomo::Mihomo::build_http_client(mihomo::Protocol::Http, std::nullopt);
  unnamed.protocol = mihomo::Protocol::LocalSocket;
  mihomo::Mihomo no_path(mihomo::MihomoClientState{unnamed, *tcp_client});
  auto opened = client.run(no_path.open_stream("/traffic", {}, sink.channel(), mihomo::to_json_text));
  EXPECT_EQ(opened.error().message(), "I/O error: missing socket path");

  // Nothing listens on the port.
  Client nowhere(tcp_config(standin_test::free_port(), std::nullopt));
  EXPECT_THAT(stream_id(nowhere.call("ws_memory", bj::parse(R"({"onMessage":"c"})"), sink.resolver())),
              StartsWith("refused: Websocket error: "));
}

// These tests run over TCP only. Each one scripts a peer in place of the core and builds its
// client on that peer's port, so the peer has to be created first.
class PeerStreamTest : public ::testing::Test {
 protected:
  MessageSink sink;

  std::string open(Client& client, const char* command = "ws_logs") {
    // Compared as a std::string, since comparing two char pointers would compare addresses. Only
    // ws_logs takes a level; its upper-case "WARNING" has to reach the peer as level=warning.
    std::string args =
        std::string(command) == "ws_logs" ? R"({"level":"WARNING","onMessage":"c"})" : R"({"onMessage":"c"})";
    return stream_id(client.call(command, bj::parse(args), sink.resolver()));
  }
};

TEST_F(PeerStreamTest, FramesAreConvertedAndPassedInOrder) {
  using Kind = WsPeer::Frame::Kind;
  // Five frames give three messages. The binary frame is read as WsItem::Kind::Other and dropped,
  // while the ping is handled inside the WebSocket read and never becomes an item. Text that is
  // not JSON arrives as a JSON string, and valid JSON arrives as sent.
  WsPeer peer({{"{\"type\":\"warning\",\"payload\":\"a\"}"},
               {"plain words"},
               {"\x01\x02", Kind::Binary},
               {"are you there", Kind::Ping},
               {"[1,2]"}},
              WsPeer::After::ReadAndAnswer);
  Client client(tcp_config(peer.port(), "a b"));
  std::string id = open(client);
  ASSERT_THAT(id, IsUuid());
  EXPECT_THAT(sink.wait_for(3), ElementsAre(R"({"type":"warning","payload":"a"})", R"("plain words")", "[1,2]"));
  // The token comes before the command's own parameters, and its space is written as %20, not as a
  // plus sign.
  EXPECT_EQ(peer.target(), "/logs?token=a%20b&level=warning");
}

TEST_F(PeerStreamTest, DisconnectSendsANormalCloseAndTheAnswerEndsTheStream) {
  WsPeer peer({{"{\"up\":1,\"down\":2}"}}, WsPeer::After::ReadAndAnswer);
  Client client(tcp_config(peer.port(), std::nullopt));
  std::string id = open(client, "ws_traffic");
  // Waits for the first message, so the stream is known to be running before it is told to
  // disconnect.
  ASSERT_EQ(sink.wait_for(1).size(), 1u);
  // Without a secret the token parameter is still sent, with an empty value.
  EXPECT_EQ(peer.target(), "/traffic?token=");
  EXPECT_EQ(reply_text(client.call("ws_disconnect", bj::parse(R"({"id":")" + id + R"("})"))), "null");
  // An ASSERT, because the next check dereferences the optional.
  ASSERT_TRUE(eventually([&] { return peer.close_received().has_value(); }));
  EXPECT_EQ(*peer.close_received(), std::make_pair(1000, std::string("Disconnected by client")));
  // The peer's answer ends the reader; nothing more reaches the front end.
  EXPECT_TRUE(
      eventually([&] { return !client.mihomo().connection_manager()->contains(*mihomo::StreamId::parse(id)); }));
  // The Close item ends the stream without a message of its own, so the count stays at the one
  // data frame.
  EXPECT_EQ(sink.messages().size(), 1u);
}

TEST_F(PeerStreamTest, TheCoresCloseFrameEndsTheStreamSilently) {
  WsPeer peer({{"{\"up\":0,\"down\":0}"}}, WsPeer::After::Close);
  Client client(tcp_config(peer.port(), std::nullopt));
  std::string id = open(client, "ws_traffic");
  EXPECT_TRUE(
      eventually([&] { return !client.mihomo().connection_manager()->contains(*mihomo::StreamId::parse(id)); }));
  // The whole list is compared, so an error message sent after the data would fail the test.
  EXPECT_EQ(sink.wait_for(1), std::vector<std::string>{R"({"up":0,"down":0})"});
  // The reader has already taken the stream out of the manager by itself, so a later disconnect
  // finds no such id.
  EXPECT_EQ(reply_text(client.call("ws_disconnect", bj::parse(R"({"id":")" + id + R"(","forceTimeout":0})"))),
            "refused: Connection not found for the given id: " + id);
}

TEST_F(PeerStreamTest, ABrokenConnectionSendsOneLastErrorMessage) {
  WsPeer peer({{"{\"inuse\":1}"}}, WsPeer::After::Break);
  Client client(tcp_config(peer.port(), std::nullopt));
  std::string id = open(client, "ws_memory");
  // Two messages are expected: the data frame and then the read failure.
  auto messages = sink.wait_for(2);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], R"({"inuse":1})");
  // The leading quote shows that the error text is sent as a JSON string, so the receiver can
  // parse it like any other message.
  EXPECT_THAT(messages[1], StartsWith("\"Websocket error: "));
  EXPECT_TRUE(
      eventually([&] { return !client.mihomo().connection_manager()->contains(*mihomo::StreamId::parse(id)); }));
  // Leaves time for an unwanted second error or a late message to arrive before the count is
  // checked again.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(sink.messages().size(), 2u);
}

TEST_F(PeerStreamTest, AGoneChannelEndsTheStreamAtTheNextMessage) {
  WsPeer peer({{"1"}, {"2"}}, WsPeer::After::ReadAndAnswer);
  // Dropped before the stream opens, and yet the command still returns an id below: the loss is
  // noticed only when a message is to be passed on.
  sink.drop();
  Client client(tcp_config(peer.port(), std::nullopt));
  std::string id = open(client, "ws_connections_count");
  ASSERT_THAT(id, IsUuid());
  EXPECT_TRUE(
      eventually([&] { return !client.mihomo().connection_manager()->contains(*mihomo::StreamId::parse(id)); }));
  // The reader sends nothing to the core on its way out.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(peer.close_received().has_value());
}

}  // namespace
}  // namespace mihomo_test
