/*
 * Exercises Windows-style pipe names mapped to Unix sockets in the runtime folder, with
 * PipeListener on the serving side and connect_pipe on the other. A typical test spawns a server
 * coroutine on io_ and then lets testing::run drive the client on the same context, which moves
 * both forward. Raw sockets are used where a test needs a full queue or a leftover socket file,
 * and forked processes play another user. What the two sides saw is kept in locals and checked
 * after the run.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/identity.hpp"
#include "platform/known_folders.hpp"
#include "platform/pipe_connect.hpp"
#include "platform/pipe_listener.hpp"
#include "platform/pipe_name.hpp"
#include "platform/system_error.hpp"
#include "platform/tests/test_support.hpp"

namespace platform {
namespace {
namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
// Delivers an operation's error as part of its result instead of throwing, so a failed read or
// write shows up in the later checks on the content.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

const std::string kServicePipe = R"(\\.\pipe\tarnwell-service)";

asio::awaitable<void> sleep_for(std::chrono::milliseconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(kTuple);
}

// A listening socket made without the listener class, with a backlog of one
// waiting connection, so a test can make the pipe busy.
int raw_listener(const fs::path& path, int backlog) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // strcpy checks no length: sun_path holds 108 bytes on Linux, so path may have at most 107
  // characters.
  std::strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  EXPECT_EQ(::listen(fd, backlog), 0);
  return fd;
}

// Returns -1 on failure, otherwise a descriptor the caller must close. Success means the
// connection is queued, not that the server has accepted it.
int raw_connect(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class PlatformPipeTest : public testing::PlatformEnvTest {
 protected:
  fs::path runtime() { return runtime_dir().value(); }
  // Another uid needs search permission on every folder down to the socket, and write permission
  // on the last one to create a socket there. A later runtime_dir() call tightens that folder to
  // 0700 again, so a stranger must have finished with the path before then.
  void open_up_to_strangers() {
    ::chmod(root_.path().c_str(), 0755);
    ::chmod((root_.path() / "run").c_str(), 0755);
    ::chmod(runtime().c_str(), 0777);
  }
  asio::io_context io_;
};

TEST_F(PlatformPipeTest, PipeNamesMapIntoTheRuntimeDirCaseInsensitively) {
  EXPECT_EQ(pipe_path(kServicePipe).value(), runtime() / "tarnwell-service");
  EXPECT_EQ(pipe_path(R"(\\.\PIPE\Tarnwell-Service)").value(), runtime() / "tarnwell-service");
  EXPECT_EQ(pipe_path(R"(\\.\pipe\a.b_c-1)").value(), runtime() / "a.b_c-1");
}

TEST_F(PlatformPipeTest, LongPipeNamesGetAStableShortEndpoint) {
  std::string id(64, 'a');
  std::string sidecar = R"(\\.\pipe\kestrin-mihomo-sidecar-release-)" + id;
  std::string service = R"(\\.\pipe\kestrin-mihomo-production-)" + id;
  std::string other = R"(\\.\pipe\kestrin-mihomo-sidecar-release-)" + std::string(64, 'b');
  auto path = pipe_path(sidecar).value();
  EXPECT_EQ(path.parent_path(), runtime());
  // The name has 31 + 64 = 95 characters. Its endpoint keeps the first 23, adds a ~ and ends in 16
  // more, which must tell sidecar from other although those two share their first 31 characters.
  EXPECT_EQ(path.filename().string().size(), 40u);
  EXPECT_TRUE(path.filename().string().starts_with("kestrin-mihomo-sidecar-~"));
  EXPECT_EQ(pipe_path(sidecar).value(), path);
  EXPECT_NE(pipe_path(other).value(), path);
  EXPECT_NE(pipe_path(service).value(), path);
}

TEST_F(PlatformPipeTest, PipeNamesThatCouldLeaveTheRuntimeDirAreRefused) {
  using namespace std::string_literals;
  // The ~ marks shortened endpoints, so refusing it in names keeps a plain name from claiming one.
  // The s suffix preserves the embedded NUL, where a C string would end at the valid name "a". A
  // name of 257 characters is refused, not shortened.
  for (const std::string& name :
       {""s, R"(\\.\pipe\)"s, "tarnwell-service"s, R"(\\.\pipe\..)"s, R"(\\.\pipe\.)"s, R"(\\.\pipe\.hidden)"s,
        R"(\\.\pipe\a/b)"s, R"(\\.\pipe\../../etc/passwd)"s, R"(\\.\pipe\a\b)"s, R"(\\server\pipe\x)"s,
        R"(//./pipe/x)"s, R"(\\.\pipe\a b)"s, R"(\\.\pipe\a~b)"s, "\\\\.\\pipe\\a\0b"s, "\\\\.\\pipe\\caf\xc3\xa9"s,
        R"(\\.\pipe\)"s + std::string(257, 'x')}) {
    auto path = pipe_path(name);
    ASSERT_FALSE(path.ok()) << name;
    EXPECT_EQ(system_error_code(path.error()), kErrorInvalidName) << name;
  }
}

TEST_F(PlatformPipeTest, EndpointThatWouldNotFitASocketAddressIsRefused) {
  // From the long folder on, the path takes 80 + 1 + 18 + 1 + 16 = 116 characters, already more
  // than a socket address holds, however short the root is.
  fs::path deep = root_.path() / std::string(80, 'd');
  testing::ScopedEnv runtime_env("XDG_RUNTIME_DIR", deep.string());
  auto path = pipe_path(kServicePipe);
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(system_error_code(path.error()), kErrorFilenameExcedRange);
}

TEST_F(PlatformPipeTest, RoundTripNamesThePeersOnBothSides) {
  auto listener = PipeListener::create(io_.get_executor(), kServicePipe);
  QN_ASSERT_OK(listener) << listener.error().chain();
  struct stat st {};
  ASSERT_EQ(::lstat(listener->path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string server_got, client_got;
  PipePeer peer;
  asio::co_spawn(
      io_,
      [&]() -> asio::awaitable<void> {
        auto connection = co_await listener->accept();
        if (!connection.ok()) co_return;
        peer = connection->peer;
        // async_read completes when its buffer is full, so the string needs its size first; an
        // empty one would read nothing.
        server_got.resize(4);
        co_await asio::async_read(connection->stream, asio::buffer(server_got), kTuple);
        std::string reply = "pong";
        co_await asio::async_write(connection->stream, asio::buffer(reply), kTuple);
      },
      asio::detached);
  testing::run(io_, [&]() -> asio::awaitable<void> {
    auto stream = co_await connect_pipe(kServicePipe);
    QN_EXPECT_OK(stream) << stream.error().chain();
    if (!stream.ok()) co_return;
    std::string request = "ping";
    co_await asio::async_write(*stream, asio::buffer(request), kTuple);
    client_got.resize(4);
    co_await asio::async_read(*stream, asio::buffer(client_got), kTuple);
  }());
  EXPECT_EQ(server_got, "ping");
  EXPECT_EQ(client_got, "pong");
  // Client and server are the same process here, so the peer must carry the test's own pid and
  // SID.
  EXPECT_EQ(peer.process_id, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(peer.user_sid, process_user_sid().value());
}

TEST_F(PlatformPipeTest, OneServerPerNameAndStaleEndpointsAreReplaced) {
  auto first = PipeListener::create(io_.get_executor(), kServicePipe);
  QN_ASSERT_OK(first) << first.error().chain();
  auto second = PipeListener::create(io_.get_executor(), kServicePipe);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(system_error_code(second.error()), kErrorAccessDenied);

  // Copied now, because first is moved from on the next line.
  fs::path path = first->path();
  { auto gone = std::move(*first); }
  EXPECT_FALSE(fs::exists(path)) << "a closed listener removes its endpoint";

  // A server that died leaves its socket file behind.
  ::close(raw_listener(path, 1));
  // Closing a Unix socket leaves its file in place. The path now exists with nobody listening, and
  // create() must tell this from the live server that it refused to replace above.
  ASSERT_TRUE(fs::exists(path));
  auto replacement = PipeListener::create(io_.get_executor(), kServicePipe);
  QN_EXPECT_OK(replacement) << replacement.error().chain();
}

TEST_F(PlatformPipeTest, MissingPipeFailsAtOnceUnlessAskedToWait) {
  std::optional<Error> failure;
  auto started = Clock::now();
  testing::run(io_, [&]() -> asio::awaitable<void> {
    // With a 5 second timeout, finishing in under 2 seconds shows that the timeout was not used at
    // all.
    auto stream = co_await connect_pipe(kServicePipe, {.timeout = 5s, .wait_for_server = false});
    if (!stream.ok()) failure = stream.error();
  }());
  ASSERT_TRUE(failure);
  EXPECT_EQ(system_error_code(*failure), kErrorFileNotFound);
  EXPECT_LT(Clock::now() - started, 2s) << "a missing pipe is not waited for";
  EXPECT_EQ(failure->message(), R"(failed to connect to pipe \\.\pipe\tarnwell-service)");
}

TEST_F(PlatformPipeTest, ConnectWaitsForAServerThatAppearsLater) {
  std::optional<PipeListener> listener;
  asio::co_spawn(
      io_,
      [&]() -> asio::awaitable<void> {
        co_await sleep_for(150ms);
        auto created = PipeListener::create(io_.get_executor(), kServicePipe);
        if (!created.ok()) co_return;
        // Moved to the outer optional so that the endpoint outlives this coroutine; a listener
        // that goes away removes its socket file.
        listener.emplace(std::move(*created));
        auto connection = co_await listener->accept();
        if (connection.ok()) {
          std::string greeting = "hi";
          co_await asio::async_write(connection->stream, asio::buffer(greeting), kTuple);
        }
      },
      asio::detached);

  std::string got(2, '\0');
  auto started = Clock::now();
  testing::run(io_, [&]() -> asio::awaitable<void> {
    auto stream = co_await connect_pipe(kServicePipe, {.timeout = 3s, .wait_for_server = true});
    QN_EXPECT_OK(stream) << stream.error().chain();
    if (stream.ok()) co_await asio::async_read(*stream, asio::buffer(got), kTuple);
  }());
  // The server's sleep begins only when io_ runs, after started was taken, so 150 ms is a firm
  // lower bound.
  EXPECT_GE(Clock::now() - started, 150ms);
  EXPECT_EQ(got, "hi");
}

TEST_F(PlatformPipeTest, WaitingForAServerIsBounded) {
  std::optional<Error> failure;
  auto started = Clock::now();
  testing::run(io_, [&]() -> asio::awaitable<void> {
    auto stream = co_await connect_pipe(kServicePipe, {.timeout = 200ms, .wait_for_server = true});
    if (!stream.ok()) failure = stream.error();
  }());
  auto elapsed = Clock::now() - started;
  ASSERT_TRUE(failure);
  EXPECT_EQ(system_error_code(*failure), kErrorFileNotFound);
  // Set below the 200 ms timeout, so giving up a little early, when another retry would not fit,
  // still passes.
  EXPECT_GE(elapsed, 150ms);
  EXPECT_LT(elapsed, 2s);
}

TEST_F(PlatformPipeTest, CancelledWaitForAServerUnwindsInsteadOfFailing) {
  asio::cancellation_signal stop;
  std::exception_ptr ended;
  bool finished = false;
  // finished says that the coroutine ended, returned that connect_pipe came back with a result.
  // Cancellation must set the first and not the second, which tells unwinding from an ordinary
  // failure.
  bool returned = false;
  auto connecting = [&]() -> asio::awaitable<void> {
    auto stream = co_await connect_pipe(kServicePipe, {.timeout = 5s, .wait_for_server = true});
    returned = true;
  };
  asio::co_spawn(io_, connecting, asio::bind_cancellation_slot(stop.slot(), [&](std::exception_ptr e) {
                   ended = e;
                   finished = true;
                 }));
  asio::steady_timer later(io_, 120ms);
  // Coroutines started with co_spawn accept terminal cancellation by default, so this reaches the
  // pending wait inside connect_pipe.
  later.async_wait([&](boost::system::error_code) { stop.emit(asio::cancellation_type::terminal); });
  // Returns as soon as no work is left, so 10 seconds is only a cap for a wait that ignores the
  // signal.
  io_.run_for(10s);
  ASSERT_TRUE(finished);
  EXPECT_FALSE(returned);
  ASSERT_TRUE(ended);
  try {
    std::rethrow_exception(ended);
  } catch (const boost::system::system_error& e) {
    EXPECT_EQ(e.code(), asio::error::operation_aborted);
  }
}

TEST_F(PlatformPipeTest, BusyPipeIsRetriedUntilAnInstanceIsFree) {
  fs::path path = pipe_path(kServicePipe).value();
  // Linux counts a Unix socket's queue as full only when it exceeds the backlog, so a backlog of 0
  // still leaves room for one waiting connection.
  int server = raw_listener(path, 0);
  int filler = raw_connect(path);  // takes the one waiting slot
  ASSERT_GE(filler, 0);
  asio::co_spawn(
      io_,
      [&]() -> asio::awaitable<void> {
        co_await sleep_for(150ms);
        ::close(::accept(server, nullptr, nullptr));  // frees the slot
      },
      asio::detached);

  bool connected = false;
  auto started = Clock::now();
  testing::run(io_, [&]() -> asio::awaitable<void> {
    // wait_for_server concerns a missing endpoint only. This one exists but is full, which is
    // retried up to the timeout even with the flag off.
    auto stream = co_await connect_pipe(kServicePipe, {.timeout = 3s, .wait_for_server = false});
    QN_EXPECT_OK(stream) << stream.error().chain();
    connected = stream.ok();
  }());
  EXPECT_TRUE(connected);
  EXPECT_GE(Clock::now() - started, 150ms);
  ::close(filler);
  ::close(server);
}

TEST_F(PlatformPipeTest, BusyPipeGivesUpWithPipeBusyAfterTheBound) {
  fs::path path = pipe_path(kServicePipe).value();
  int server = raw_listener(path, 0);
  int filler = raw_connect(path);
  ASSERT_GE(filler, 0);
  std::optional<Error> failure;
  testing::run(io_, [&]() -> asio::awaitable<void> {
    auto stream = co_await connect_pipe(kServicePipe, {.timeout = 200ms, .wait_for_server = false});
    if (!stream.ok()) failure = stream.error();
  }());
  ASSERT_TRUE(failure);
  // The code differs from that of a missing pipe, so a caller can tell an overloaded server from
  // an absent one.
  EXPECT_EQ(system_error_code(*failure), kErrorPipeBusy);
  ::close(filler);
  ::close(server);
}

// Forks a process that runs as the unprivileged user "nobody" and calls fn.
template <class Fn>
pid_t fork_as_nobody(Fn fn) {
  pid_t pid = ::fork();
  // The child leaves through _exit on each path, so it never returns into the test runner and runs
  // no destructors on its copies of the parent's objects.
  if (pid == 0) {
    // The group goes first, because setgid would be refused once setuid has given up root. 90
    // stands apart from the codes the callers' functions return.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
    ::_exit(fn());
  }
  return pid;
}

int exit_code_of(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, so it cannot pass for one that exited with 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PlatformPipeTest, ServerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // Resolved before the fork, so the stranger needs no runtime folder of its own and binds exactly
  // where the client will look.
  fs::path path = pipe_path(kServicePipe).value();
  open_up_to_strangers();  // lets the stranger put its socket there
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t stranger = fork_as_nobody([&] {
    int fd = raw_listener(path, 4);
    ::chmod(path.c_str(), 0666);
    char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) return 91;
    ::alarm(30);  // gone soon even if the test dies before killing it
    ::pause();
    return fd;
  });
  char byte = 0;
  // Blocks until the stranger is listening and its socket is open to everyone, so the client
  // cannot arrive too early and fail for a missing file instead.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);

  std::optional<Error> failure;
  testing::run(io_, [&]() -> asio::awaitable<void> {
    // Root may connect to a socket whatever its mode, so the refusal has to come from checking the
    // uid of the serving process.
    auto stream = co_await connect_pipe(kServicePipe);
    if (!stream.ok()) failure = stream.error();
  }());
  ::kill(stranger, SIGKILL);
  ::waitpid(stranger, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_TRUE(failure) << "a server of another user must not be used";
  EXPECT_EQ(system_error_code(*failure), kErrorAccessDenied);
  EXPECT_EQ(failure->message(), R"(pipe \\.\pipe\tarnwell-service is served by another user (uid 65534))");
}

TEST_F(PlatformPipeTest, ClientOfAnotherUserIsDroppedUnanswered) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  auto listener = PipeListener::create(io_.get_executor(), kServicePipe);
  QN_ASSERT_OK(listener);
  fs::path path = listener->path();
  // Opened up on purpose, so only the listener's own check stands in the way.
  open_up_to_strangers();
  ::chmod(path.c_str(), 0666);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t stranger = fork_as_nobody([&] {
    // Connecting succeeds as soon as the connection is queued, so the stranger can report back
    // before the parent has called accept().
    int fd = raw_connect(path);
    if (fd < 0) return 92;
    char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) return 91;
    // The server closes without a word: end of stream.
    return ::read(fd, &byte, 1) == 0 ? 0 : 93;
  });
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the stranger is queued first";
  ::close(ready[0]);
  ::close(ready[1]);

  std::optional<PipePeer> admitted;
  asio::co_spawn(
      io_,
      [&]() -> asio::awaitable<void> {
        // A single accept() must pass over the stranger at the head of the queue and return the
        // connection behind it.
        auto connection = co_await listener->accept();
        if (connection.ok()) admitted = connection->peer;
      },
      asio::detached);
  testing::run(io_, [&]() -> asio::awaitable<void> {
    auto stream = co_await connect_pipe(kServicePipe);
    QN_EXPECT_OK(stream);
    // connect_pipe can succeed while the connection is still queued, so the stream is held open
    // for up to 200 * 10 ms = 2 seconds until the server has admitted it.
    for (int i = 0; i < 200 && !admitted; ++i) co_await sleep_for(10ms);
  }());
  // 0 means that the stranger's read met the end of the stream; a byte received or a read error
  // would give 93.
  EXPECT_EQ(exit_code_of(stranger), 0);
  ASSERT_TRUE(admitted);
  EXPECT_EQ(admitted->user_sid, process_user_sid().value());
}

}  // namespace
}  // namespace platform
