/*
 * Tests the named-pipe layer on real Windows pipes: a listener accepts clients by pipe name, and
 * both ends are then read and written as asio streams in coroutines. Where one process plays both
 * sides, the server runs as a detached coroutine beside the client on the fixture's io_context.
 * testing::run drives the context under a time limit, and the coroutines leave their results in
 * captured variables that are checked afterwards. One test uses a helper process as the server, to
 * tell the server's process id from the client's.
 */
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

#include <array>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/child_process.hpp"
#include "platform/identity.hpp"
#include "platform/pipe_connect.hpp"
#include "platform/pipe_listener.hpp"
#include "platform/pipe_name.hpp"
#include "platform/pipe_server_connect.hpp"
#include "platform/random.hpp"
#include "platform/system_error.hpp"
#include "platform/tests/test_support.hpp"
#include "platform/tests/windows/win_support.hpp"

namespace platform {
namespace {
namespace asio = boost::asio;
using namespace std::chrono_literals;

// A pipe name no other test uses.
std::string fresh_pipe_name() {
  // Eight random bytes become sixteen hex digits. Pipe names are shared by the whole machine, so
  // test programs running at the same time must not pick the same one.
  std::array<std::uint8_t, 8> bytes{};
  EXPECT_TRUE(fill_random(bytes).ok());
  std::string name = std::string(kPipePrefix) + "quenor-test-";
  for (std::uint8_t b : bytes) name += fmt::format("{:02x}", b);
  return name;
}

class PlatformWindowsPipeTest : public ::testing::Test {
 protected:
  // Listeners are locals of the tests, so they are destroyed before this context, whose executor
  // they use.
  asio::io_context io_;
  std::string name_ = fresh_pipe_name();
};

TEST_F(PlatformWindowsPipeTest, ClientAndServerExchangeBytesAndTheServerSeesWhoConnected) {
  auto listener = PipeListener::create(io_.get_executor(), name_);
  QN_ASSERT_OK(listener) << listener.error().chain();
  std::optional<PipePeer> peer;
  std::string received;
  testing::run(
      io_,
      [&]() -> asio::awaitable<void> {
        // Kept in a named variable, because the detached coroutine reaches its captures through
        // the lambda object, and a temporary would be gone after the co_spawn statement.
        auto server = [&]() -> asio::awaitable<void> {
          auto connection = co_await listener->accept();
          QN_EXPECT_OK(connection);
          // Googletest's fatal assertions use a plain return, which a coroutine does not allow. A
          // failed expectation followed by co_return takes their place.
          if (!connection.ok()) co_return;
          peer = connection->peer;
          std::string request(4, '\0');
          co_await asio::async_read(connection->stream, asio::buffer(request), asio::use_awaitable);
          co_await asio::async_write(connection->stream, asio::buffer(request + "-ok"), asio::use_awaitable);
        };
        asio::co_spawn(io_, server(), asio::detached);
        auto client = co_await connect_pipe(name_, {.timeout = 10s, .wait_for_server = true});
        QN_EXPECT_OK(client) << client.error().chain();
        if (!client.ok()) co_return;
        co_await asio::async_write(*client, asio::buffer(std::string_view("ping")), asio::use_awaitable);
        // async_read waits until the whole buffer is full, so its length has to match the reply: 4
        // bytes of "ping" and 3 of "-ok".
        received.resize(7);
        co_await asio::async_read(*client, asio::buffer(received), asio::use_awaitable);
      }(),
      30s);
  EXPECT_EQ(received, "ping-ok");
  ASSERT_TRUE(peer);
  // Client and server are the same process here, so the peer has to be this process and its user.
  EXPECT_EQ(peer->process_id, ::GetCurrentProcessId());
  EXPECT_EQ(peer->user_sid, process_user_sid().value());
}

TEST_F(PlatformWindowsPipeTest, EveryClientGetsAnInstanceOfItsOwn) {
  auto listener = PipeListener::create(io_.get_executor(), name_);
  QN_ASSERT_OK(listener);
  int served = 0;
  testing::run(
      io_,
      [&]() -> asio::awaitable<void> {
        auto server = [&]() -> asio::awaitable<void> {
          for (;;) {
            auto connection = co_await listener->accept();
            // The way out of the endless loop: closing the listener makes the waiting accept fail.
            // That accept is not counted, so three clients leave served at 3.
            if (!connection.ok()) co_return;
            ++served;
            co_await asio::async_write(connection->stream, asio::buffer(std::string_view("x")), asio::use_awaitable);
          }
        };
        asio::co_spawn(io_, server(), asio::detached);
        for (int i = 0; i < 3; ++i) {
          auto client = co_await connect_pipe(name_, {.timeout = 10s, .wait_for_server = true});
          QN_EXPECT_OK(client);
          if (!client.ok()) co_return;
          char byte = 0;
          co_await asio::async_read(*client, asio::buffer(&byte, 1), asio::use_awaitable);
          EXPECT_EQ(byte, 'x');
        }
        listener->close();
      }(),
      30s);
  EXPECT_EQ(served, 3);
}

TEST_F(PlatformWindowsPipeTest, AClosedListenerFailsItsPendingAccept) {
  auto listener = PipeListener::create(io_.get_executor(), name_);
  QN_ASSERT_OK(listener);
  // Has three states: nullopt if the accept never returned, otherwise whether it succeeded. Only
  // false passes.
  std::optional<bool> accepted;
  testing::run(
      io_,
      [&]() -> asio::awaitable<void> {
        asio::steady_timer later(io_, 100ms);
        // The delay gives the accept time to be pending before the listener is closed.
        later.async_wait([&](auto) { listener->close(); });
        auto connection = co_await listener->accept();
        accepted = connection.ok();
      }(),
      30s);
  EXPECT_EQ(accepted, false);
}

TEST_F(PlatformWindowsPipeTest, AMissingPipeIsFileNotFoundAtOnceOrAfterTheWait) {
  std::optional<std::uint32_t> at_once;
  std::optional<std::uint32_t> after_wait;
  std::optional<std::uint32_t> server_connect;
  testing::run(
      io_,
      [&]() -> asio::awaitable<void> {
        auto missing = co_await connect_pipe(name_);
        if (!missing.ok()) at_once = system_error_code(missing.error());
        // Waiting for a server that never comes ends with the same "file not found" as the
        // immediate attempt, not with a timeout code of its own.
        auto waited = co_await connect_pipe(name_, {.timeout = 200ms, .wait_for_server = true});
        if (!waited.ok()) after_wait = system_error_code(waited.error());
        // Takes a point in time as its limit, where connect_pipe takes a duration.
        auto server = co_await connect_pipe_server(name_, std::chrono::steady_clock::now() + 1s);
        if (!server.ok()) server_connect = system_error_code(server.error());
      }(),
      30s);
  EXPECT_EQ(at_once, kErrorFileNotFound);
  EXPECT_EQ(after_wait, kErrorFileNotFound);
  EXPECT_EQ(server_connect, kErrorFileNotFound);
}

TEST_F(PlatformWindowsPipeTest, NamesOutsideThePipeFormAreInvalid) {
  // In order: no prefix, nothing after the prefix, a further backslash, a leading dot, a pipe on
  // another machine, and a name of 257 characters.
  for (std::string name : {std::string("quenor"), std::string("\\\\.\\pipe\\"), std::string("\\\\.\\pipe\\a\\b"),
                           std::string("\\\\.\\pipe\\.hidden"), std::string("\\\\server\\pipe\\x"),
                           std::string("\\\\.\\pipe\\") + std::string(257, 'a')}) {
    auto path = pipe_path(name);
    ASSERT_FALSE(path.ok()) << name;
    EXPECT_EQ(system_error_code(path.error()), kErrorInvalidName) << name;
    EXPECT_EQ(system_error_code(PipeListener::create(io_.get_executor(), name).error()), kErrorInvalidName);
  }
  // The prefix is matched without regard to case and comes back in lower case, while the name
  // after it keeps its spelling.
  EXPECT_EQ(pipe_path("\\\\.\\PIPE\\Kestrin-Mihomo").value(), std::filesystem::path(L"\\\\.\\pipe\\Kestrin-Mihomo"));
}

// The server's process id comes from the system: a pipe another process
// serves names that process, never the client.
TEST_F(PlatformWindowsPipeTest, TheServerProcessIdIsThatOfTheServingProcess) {
  ProcessCommand command;
  command.program = testing::win_helper();
  command.args = {"serve-pipe", name_};
  auto server = spawn_process(io_.get_executor(), command);
  QN_ASSERT_OK(server);
  std::string first_line;
  std::optional<ServerPipe> connected;
  std::string greeting(5, '\0');
  testing::run(
      io_,
      [&]() -> asio::awaitable<void> {
        auto event = co_await server->events.next();
        if (event && std::holds_alternative<OutputLine>(*event)) first_line = std::get<OutputLine>(*event).bytes;
        // Without the "ready" line there is no point in connecting. The assertion after the run
        // reports it.
        if (first_line != "ready") co_return;
        auto pipe = co_await connect_pipe_server(name_, std::chrono::steady_clock::now() + 10s);
        QN_EXPECT_OK(pipe) << pipe.error().chain();
        if (!pipe.ok()) co_return;
        // Moved out of the coroutine so that the connection outlives it and its process id can be
        // checked below.
        connected.emplace(std::move(*pipe));
        co_await asio::async_read(connected->stream, asio::buffer(greeting), asio::use_awaitable);
      }(),
      30s);
  ASSERT_EQ(first_line, "ready");
  ASSERT_TRUE(connected);
  EXPECT_EQ(greeting, "hello");
  EXPECT_EQ(connected->server_process_id, server->process.id());
  EXPECT_NE(connected->server_process_id, ::GetCurrentProcessId());
  QN_EXPECT_OK(server->process.kill());
}

TEST_F(PlatformWindowsPipeTest, ASecondServerOfTheSameNameIsRefused) {
  if (testing::running_under_wine()) GTEST_SKIP() << "Wine does not enforce FILE_FLAG_FIRST_PIPE_INSTANCE";
  auto first = PipeListener::create(io_.get_executor(), name_);
  QN_ASSERT_OK(first);
  // The first listener has to be alive at this point, because the name is refused only while an
  // instance of the pipe exists.
  auto second = PipeListener::create(io_.get_executor(), name_);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(system_error_code(second.error()), kErrorAccessDenied);
}

}  // namespace
}  // namespace platform
