// The guard between real processes: each start is the helper program, a
// client start reduced to its single-instance guard.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <regex>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "error/testing/result_assertions.hpp"
#include "platform/child_process.hpp"
#include "runtime/timeout.hpp"
#include "startup/instance_record.hpp"
#include "startup/tests/startup_fixture.hpp"

namespace server {
namespace {
namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace std::chrono_literals;

class Instance {
 public:
  Instance(runtime::RuntimeHandle handle, platform::SpawnedProcess spawned)
      : handle_(handle), process_(std::move(spawned.process)), events_(std::move(spawned.events)) {}
  ~Instance() { (void)process_.kill(); }

  // The next line on standard output, or "" when none comes in time.
  std::string line(std::chrono::milliseconds limit = 10s) {
    return handle_.block_on([&]() -> runtime::Task<std::string> {
      auto reading = runtime::timeout(limit, next_line());
      auto got = co_await std::move(reading);
      co_return got.ok() ? *got : std::string();
    });
  }
  std::optional<std::int32_t> exit_code(std::chrono::milliseconds limit = 10s) {
    return handle_.block_on([&]() -> runtime::Task<std::optional<std::int32_t>> {
      auto waiting = runtime::timeout(limit, drain());
      auto exit = co_await std::move(waiting);
      co_return exit.ok() ? exit->code : std::nullopt;
    });
  }
  void kill() { (void)process_.kill(); }

 private:
  runtime::Task<std::string> next_line() {
    for (;;) {
      auto event = co_await events_.next();
      if (!event) co_return std::string();
      auto* out = std::get_if<platform::OutputLine>(&*event);
      // Log records share standard output; the helper's own lines begin with "@".
      if (out && out->stream == platform::OutputStream::Stdout && out->bytes.starts_with("@")) {
        co_return out->bytes.substr(1);
      }
    }
  }
  runtime::Task<platform::ProcessExit> drain() {
    for (;;) {
      auto event = co_await events_.next();
      if (!event) co_return platform::ProcessExit{};
      if (auto* exit = std::get_if<platform::ProcessExit>(&*event)) co_return *exit;
    }
  }

  runtime::RuntimeHandle handle_;
  platform::ChildProcess process_;
  platform::ProcessEvents events_;
};

class SingletonTest : public startup::testing::StartupTest {
 protected:
  std::unique_ptr<Instance> start(std::vector<std::string> args = {},
                                  std::vector<std::pair<std::string, std::string>> env = {}) {
    platform::ProcessCommand command;
    // Made whole on Windows, where the build's path has no drive.
    command.program = std::filesystem::absolute(QUENOR_INSTANCE_HELPER);
    command.args = std::move(args);
    command.env = std::move(env);
    command.env.emplace_back("XDG_DATA_HOME", (root / "data").string());
    auto handle = rt->handle();
    auto spawned = handle.block_on([&]() -> runtime::Task<Result<platform::SpawnedProcess>> {
      co_return platform::spawn_process(handle.executor(), command);
    });
    QN_EXPECT_OK(spawned);
    return std::make_unique<Instance>(handle, std::move(spawned).value());
  }
  std::unique_ptr<Instance> start_first(std::vector<std::pair<std::string, std::string>> env = {}) {
    env.emplace_back("QUENOR_TEST_LOG_DIR", (root / "logs").string());
    auto first = start({}, std::move(env));
    std::string line = first->line();
    EXPECT_TRUE(line.starts_with("first ")) << line;
    return first;
  }
  std::string record() { return read_file(home / "singleton-instance.json"); }
  static std::uint16_t port_of(const std::string& record) {
    std::smatch match;
    std::regex_search(record, match, std::regex("\"port\":([0-9]+)"));
    return static_cast<std::uint16_t>(std::stoi(match[1]));
  }
  static void close_one_connection(std::uint16_t port) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port));
    std::string request = "GET /commands/pac HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    asio::write(socket, asio::buffer(request));
    boost::system::error_code ec;
    std::string reply;
    asio::read(socket, asio::dynamic_buffer(reply), ec);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 503")) << reply;
  }
  bool log_has(std::string_view text) {
    for (int i = 0; i < 100; ++i) {
      if (read_file(root / "logs" / "latest.log").find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
};

TEST_F(SingletonTest, FirstStartWritesTheRecordAndARestartReusesItsPort) {
  auto first = start_first();
  std::string written = record();
  EXPECT_TRUE(std::regex_match(written, std::regex("\\{\"port\":[0-9]+,\"token\":\"[0-9a-f]{64}\"\\}"))) << written;
  EXPECT_TRUE(fs::exists(home / "singleton-instance.lock"));
  // A connection the server closed first lingers in TIME_WAIT on the port.
  close_one_connection(port_of(written));
  first->kill();
  (void)first->exit_code();

  auto again = start_first();
  std::string rewritten = record();
  EXPECT_EQ(port_of(rewritten), port_of(written));
  EXPECT_NE(rewritten, written);
}

TEST_F(SingletonTest, ATakenPortIsReplacedByAFreeOne) {
  auto first = start_first();
  std::uint16_t old_port = port_of(record());
  first->kill();
  (void)first->exit_code();
  asio::io_context io;
  asio::ip::tcp::acceptor squatter(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), old_port));
  auto again = start_first();
  EXPECT_NE(port_of(record()), old_port);
}

TEST_F(SingletonTest, SecondStartHandsOverAndExitsWithZero) {
  auto first = start_first();
  auto second = start();
  EXPECT_EQ(second->line(), "handed-over");
  EXPECT_EQ(second->exit_code(), 0);
  EXPECT_EQ(first->line(), "restored");
  EXPECT_TRUE(log_has("INFO [Window] Restoring the application window from a secondary instance"));

  auto link = start({"quenor://install-config?url=https%3A%2F%2Fa.b%2Fs&name=My list"});
  EXPECT_EQ(link->exit_code(), 0);
  EXPECT_EQ(first->line(), "scheme quenor://install-config?url=https%3A%2F%2Fa.b%2Fs&name=My list");

  auto upper = start({"QUENOR://install-config?url=x"});
  EXPECT_EQ(upper->exit_code(), 0);
  EXPECT_EQ(first->line(), "restored");
}

TEST_F(SingletonTest, ADeepLinkAsLongAsAWindowsCommandLineIsHandedOverWhole) {
  auto first = start_first();
  // Each "%" goes as "%25": the request line is three times the link.
  const std::string prefix = "quenor://install-config?name=";
  const std::string link = prefix + std::string(32767 - prefix.size(), '%');
  auto second = start({link});
  EXPECT_EQ(second->line(), "handed-over");
  EXPECT_EQ(second->exit_code(), 0);
  EXPECT_EQ(first->line(), "scheme " + link);
}

// Only a request too long for the instance is refused for good: sending it
// again could not help.
TEST_F(SingletonTest, ARequestTheInstanceRefusesEndsTheHandOverAtOnce) {
  auto first = start_first();
  const std::string link = "quenor://install-config?name=" + std::string(120000, '%');
  auto second = start({link});
  EXPECT_EQ(second->line(), "error: the running app instance refused the request: 431 the request is too long");
  EXPECT_EQ(second->exit_code(), 1);
  auto later = start();
  EXPECT_EQ(later->exit_code(), 0);
  EXPECT_EQ(first->line(), "restored");
}

// A record still holding an earlier run's token is answered 404 by the
// instance on its port, as a first instance that has not yet written its
// record is: the later start keeps trying until its deadline.
TEST_F(SingletonTest, AnyOtherRefusalIsRetriedUntilTheDeadline) {
  auto first = start_first();
  const std::uint16_t port = port_of(record());
  QN_ASSERT_OK(persist_instance_record(home / "singleton-instance.json", InstanceRecord{port, std::string(64, '0')}));
  auto second = start();
  EXPECT_EQ(second->line(30s), "error: another app instance is starting");
  EXPECT_EQ(second->exit_code(), 1);
}

// Starts racing a first one through its start-up, a record of an earlier run
// in place: the lock decides which one serves, and every other start hands
// over to it and exits with 0.
TEST_F(SingletonTest, StartsRacingAFirstStartUpAllHandOverToTheOneThatServes) {
  auto earlier = start_first();
  earlier->kill();
  (void)earlier->exit_code();
  constexpr int kStarts = 4;
  std::vector<std::unique_ptr<Instance>> starts;
  starts.push_back(start({}, {{"QUENOR_TEST_READY_AFTER_MS", "1500"}}));
  std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> pause_ms(0, 500);
  for (int i = 1; i < kStarts; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
    starts.push_back(start());
  }
  int serving = 0;
  for (auto& one : starts) {
    const std::string said = one->line(30s);
    if (said.starts_with("first ")) {
      ++serving;
      continue;
    }
    EXPECT_EQ(said, "handed-over");
    EXPECT_EQ(one->exit_code(), 0);
  }
  EXPECT_EQ(serving, 1);
}

TEST_F(SingletonTest, SecondStartWaitsForTheFirstToBecomeReady) {
  auto first = start_first({{"QUENOR_TEST_READY_AFTER_MS", "700"}});
  auto began = std::chrono::steady_clock::now();
  auto second = start();
  EXPECT_EQ(second->exit_code(), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - began, 500ms);
  EXPECT_EQ(first->line(), "restored");
}

TEST_F(SingletonTest, AnEndedFirstInstanceLeavesTheLockToTheNextStart) {
  auto first = start_first();
  first->kill();
  (void)first->exit_code();
  auto next = start_first();
  auto second = start();
  EXPECT_EQ(second->line(), "handed-over");
}

}  // namespace
}  // namespace server
