/*
 * Starts real programs such as sh, sleep, yes and printf through spawn_process and checks the
 * lines, exit statuses and signal state that come back. Most tests build a ProcessCommand with
 * program() or shell(), spawn it, and let testing::run drive a coroutine, often collect(), which
 * sorts the event stream into a Collected until the stream ends. Tests that need the process
 * handle spawn directly and use kill, wait and try_wait. The last test feeds LineSplitter by hand
 * and starts no process.
 */
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <csignal>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/child_process.hpp"
#include "platform/job_object.hpp"
#include "platform/common/line_splitter.hpp"
#include "platform/system_error.hpp"
#include "platform/tests/test_support.hpp"

namespace platform {
namespace {
namespace asio = boost::asio;
using namespace std::chrono_literals;

struct Collected {
  std::vector<std::string> out;
  std::vector<std::string> err;
  std::vector<std::string> launcher_errors;
  // Empty until an exit event arrives, so a stream that ends without one can be told from exit
  // code 0.
  std::optional<ProcessExit> exit;
  int events_after_exit = 0;
};

// Both references are held across suspensions, so the caller must keep events and into alive until
// the coroutine has finished.
asio::awaitable<void> collect(ProcessEvents& events, Collected& into) {
  for (;;) {
    // Not in the loop condition: g++ 12 mishandles co_await there.
    auto event = co_await events.next();
    // The end of the stream is the only way out of the loop. Reading goes on after the exit, so a
    // late line is counted instead of being lost.
    if (!event) break;
    // Checked before the event is stored, so the first exit does not count itself, while a second
    // one would.
    if (into.exit) ++into.events_after_exit;
    if (auto* line = std::get_if<OutputLine>(&*event)) {
      (line->stream == OutputStream::Stdout ? into.out : into.err).push_back(line->bytes);
    } else if (auto* error = std::get_if<LauncherError>(&*event)) {
      into.launcher_errors.push_back(error->message);
    } else {
      // std::get throws for anything but a ProcessExit, so an event kind added later fails here
      // instead of passing for an exit.
      into.exit = std::get<ProcessExit>(*event);
    }
  }
}

class PlatformChildProcessTest : public testing::PlatformEnvTest {
 protected:
  Result<SpawnedProcess> spawn(ProcessCommand command) { return spawn_process(io_.get_executor(), command); }

  Collected run_to_end(ProcessCommand command) {
    Collected collected;
    auto spawned = spawn(std::move(command));
    // Fatal GoogleTest assertions need a void function, hence the plain expectation followed by an
    // explicit return of an empty Collected.
    QN_EXPECT_OK(spawned) << spawned.error().chain();
    if (!spawned.ok()) return collected;
    testing::run(io_, collect(spawned->events, collected));
    return collected;
  }

  // A fixture member, so it outlives the processes and event streams that the test bodies hold as
  // locals.
  asio::io_context io_;
};

// args leaves out the program's own name: the printf test passes its format string as the first
// element.
ProcessCommand program(std::filesystem::path path, std::vector<std::string> args = {}) {
  ProcessCommand command;
  command.program = std::move(path);
  command.args = std::move(args);
  return command;
}

// The script is a single argument that sh parses, so quotes, $ and redirections in it take effect,
// unlike in arguments given to program().
ProcessCommand shell(std::string script) { return program("/bin/sh", {"-c", std::move(script)}); }

TEST_F(PlatformChildProcessTest, OutputArrivesLineByLineThenTheExitCode) {
  // The raw string leaves \n and \r for printf to expand. "two" must lose its carriage return, and
  // "tail", which has no line feed, must still come out as a line when the output ends.
  auto got = run_to_end(shell(R"(printf 'one\ntwo\r\n'; printf 'oops\n' >&2; printf 'tail'; exit 3)"));
  EXPECT_EQ(got.out, (std::vector<std::string>{"one", "two", "tail"}));
  EXPECT_EQ(got.err, (std::vector<std::string>{"oops"}));
  EXPECT_TRUE(got.launcher_errors.empty());
  ASSERT_TRUE(got.exit);
  EXPECT_EQ(*got.exit, (ProcessExit{3, std::nullopt}));
  EXPECT_EQ(got.events_after_exit, 0) << "the exit is the last event";
}

TEST_F(PlatformChildProcessTest, ArgumentsReachTheProgramVerbatim) {
  // printf receives %s\n and reuses it for each of the five remaining arguments, giving five
  // lines. An unexpanded $(echo x) shows that no shell is in between, and the empty argument must
  // give an empty line, not vanish.
  auto got = run_to_end(program("/usr/bin/printf", {"%s\\n", "a b", "'c;d'", "$(echo x)", "\"q\"", ""}));
  EXPECT_EQ(got.out, (std::vector<std::string>{"a b", "'c;d'", "$(echo x)", "\"q\"", ""}));
}

TEST_F(PlatformChildProcessTest, EnvironmentIsInheritedWithAdditionsAndWorkingDirIsSet) {
  testing::ScopedEnv inherited("QUENOR_INHERITED", "from parent");
  testing::ScopedEnv replaced("QUENOR_REPLACED", "old");
  auto command = shell(R"(echo "$QUENOR_INHERITED"; echo "$QUENOR_REPLACED"; echo "$QUENOR_ADDED"; pwd)");
  // A name listed twice takes its last value, so the child sees "new", not "first" or the parent's
  // "old". The = in "a=b c" belongs to the value.
  command.env = {{"QUENOR_REPLACED", "first"}, {"QUENOR_ADDED", "a=b c"}, {"QUENOR_REPLACED", "new"}};
  command.working_dir = root_.path();
  auto got = run_to_end(command);
  EXPECT_EQ(got.out, (std::vector<std::string>{"from parent", "new", "a=b c", root_.path().string()}));
}

TEST_F(PlatformChildProcessTest, EndsBySignalAreReportedAsSignals) {
  struct Case {
    const char* name;
    ProcessCommand command;
    bool kill_it;
    ProcessExit expected;
  };
  // sleep runs for 30 seconds, so in the first case the SIGKILL has to come from kill(). In the
  // second, $$ is the shell's own pid and it ends itself.
  std::vector<Case> cases{
      {"kill()", program("/bin/sleep", {"30"}), true, {std::nullopt, SIGKILL}},
      {"own signal", shell("kill -TERM $$"), false, {std::nullopt, SIGTERM}},
      {"exit code", shell("exit 0"), false, {0, std::nullopt}},
  };
  for (auto& c : cases) {
    auto spawned = spawn(c.command);
    QN_ASSERT_OK(spawned) << c.name;
    if (c.kill_it) {
      QN_ASSERT_OK(spawned->process.kill());
    }
    std::optional<ProcessExit> exit;
    // The closure is a temporary that lives until the end of this statement, and the coroutine
    // reaches its captures through it, so the coroutine has to finish inside testing::run.
    testing::run(io_, [&]() -> asio::awaitable<void> { exit = co_await spawned->process.wait(); }());
    EXPECT_EQ(exit, c.expected) << c.name;
    // The status must still be there after wait() has delivered it; reading it once does not use
    // it up.
    EXPECT_EQ(spawned->process.try_wait(), c.expected) << c.name;
    QN_EXPECT_OK(spawned->process.kill()) << "killing an ended process is no error: " << c.name;
  }
}

// The client blocks the signals its own handler takes and ignores SIGPIPE;
// a started program gets none of that, and the starting thread keeps its
// mask.
TEST_F(PlatformChildProcessTest, AProgramStartsWithDefaultSignalsAndTheCallerKeepsItsMask) {
  sigset_t blocked;
  sigset_t previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  struct sigaction ignore {};
  struct sigaction old_pipe {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old_pipe);

  // /proc/self is grep, not the shell. The blocked mask and ignored signals pass through fork and
  // exec, so these lines show what the shell was started with.
  auto got = run_to_end(shell("grep -E '^Sig(Blk|Ign)' /proc/self/status"));
  sigset_t after;
  // Puts the old mask back and, in the same call, stores the mask the spawn left behind in after.
  pthread_sigmask(SIG_SETMASK, &previous, &after);
  sigaction(SIGPIPE, &old_pipe, nullptr);

  EXPECT_EQ(got.out, (std::vector<std::string>{"SigBlk:\t0000000000000000", "SigIgn:\t0000000000000000"}));
  EXPECT_TRUE(sigismember(&after, SIGTERM));
  // SIGUSR1 was not blocked above, so finding it here would mean that a mask used during the spawn
  // had leaked into the caller.
  EXPECT_FALSE(sigismember(&after, SIGUSR1));
}

TEST_F(PlatformChildProcessTest, ProgramsThatCannotStartFailTheSpawn) {
  auto missing = spawn(program("/nonexistent/kestrin-mihomo"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "failed to execute /nonexistent/kestrin-mihomo");
  EXPECT_EQ(system_error_code(missing.error()), kErrorFileNotFound);

  // A bare name is refused, not looked up in PATH, and with a different code than a missing file.
  auto bare = spawn(program("sh"));
  ASSERT_FALSE(bare.ok());
  EXPECT_EQ(system_error_code(bare.error()), kErrorInvalidParameter);

  // The program exists, so the directory alone can make this fail, and the message has to name the
  // directory.
  auto in_missing_dir = program("/bin/true");
  in_missing_dir.working_dir = root_.path() / "missing";
  auto no_dir = spawn(in_missing_dir);
  ASSERT_FALSE(no_dir.ok());
  EXPECT_EQ(no_dir.error().message(), "failed to enter working directory " + (root_.path() / "missing").string());
}

TEST_F(PlatformChildProcessTest, ExitIsReportedWhileAGrandchildStillHoldsTheOutput) {
  // The shell exits at once, but the background sleep inherits its stdout and keeps the pipe open
  // for 30 seconds. Holding the exit back until end of file would overrun the 5 second limit
  // below.
  auto spawned = spawn(shell("sleep 30 & echo started"));
  QN_ASSERT_OK(spawned);
  auto job = JobObject::create().value();
  QN_ASSERT_OK(job.assign(spawned->process));  // ends the sleep afterwards
  Collected got;
  testing::run(io_, collect(spawned->events, got), std::chrono::seconds(5));
  EXPECT_EQ(got.out, (std::vector<std::string>{"started"}));
  EXPECT_EQ(got.exit, (ProcessExit{0, std::nullopt}));
}

TEST_F(PlatformChildProcessTest, DroppedEventsNeverBlockATalkativeProcess) {
  auto spawned = spawn(program("/usr/bin/yes"));
  QN_ASSERT_OK(spawned);
  ChildProcess process = spawned->process;
  testing::run(io_, [&]() -> asio::awaitable<void> {
    // Long enough for the event buffer and the pipe to fill up.
    asio::steady_timer timer(co_await asio::this_coro::executor, 100ms);
    co_await timer.async_wait(asio::use_awaitable);
    { auto dropped = std::move(spawned->events); }
    // Gives yes time to run into a closed pipe: had dropping the events closed the read end,
    // SIGPIPE would end it and try_wait() would return an exit.
    asio::steady_timer settle(co_await asio::this_coro::executor, 50ms);
    co_await settle.async_wait(asio::use_awaitable);
    EXPECT_FALSE(process.try_wait()) << "the reader keeps draining while the process runs";
    QN_EXPECT_OK(process.kill());
    EXPECT_EQ(co_await process.wait(), (ProcessExit{std::nullopt, SIGKILL}));
  }());
}

TEST_F(PlatformChildProcessTest, HandleOutlivesTheExecutorItWasSpawnedOn) {
  std::optional<ChildProcess> handle;
  {
    asio::io_context short_lived;
    auto spawned = spawn_process(short_lived.get_executor(), program("/bin/sleep", {"30"}));
    QN_ASSERT_OK(spawned);
    handle = spawned->process;
    // Gives work that the spawn may have queued on short_lived 20 ms to start before the context
    // is destroyed.
    testing::run(short_lived, [&]() -> asio::awaitable<void> {
      asio::steady_timer timer(co_await asio::this_coro::executor, 20ms);
      co_await timer.async_wait(asio::use_awaitable);
    }());
  }
  EXPECT_FALSE(handle->try_wait());
  QN_ASSERT_OK(handle->kill());
  std::optional<ProcessExit> exit;
  // The wait runs on io_, which had no part in the spawn, and the exit must still reach it.
  testing::run(io_, [&]() -> asio::awaitable<void> { exit = co_await handle->wait(); }());
  EXPECT_EQ(exit, (ProcessExit{std::nullopt, SIGKILL}));
}

TEST_F(PlatformChildProcessTest, UncapturedOutputGivesOnlyTheExit) {
  auto command = shell("echo hidden; exit 7");
  command.capture_output = false;
  // run_to_end returns only when the stream ends, so this also shows that the stream closes when
  // nothing is captured.
  auto got = run_to_end(command);
  EXPECT_TRUE(got.out.empty());
  EXPECT_EQ(got.exit, (ProcessExit{7, std::nullopt}));
}

TEST_F(PlatformChildProcessTest, ManyProcessesOnAThreadPoolDeliverEveryLine) {
  constexpr int kProcesses = 8;
  // The script repeats this number as a literal 200 and out199 is its last line, so change all
  // three together.
  constexpr int kLines = 200;
  asio::thread_pool pool(4);
  std::vector<std::future<Collected>> results;
  // Each shell exits with its own index, so an exit delivered to the wrong stream would show
  // below.
  for (int i = 0; i < kProcesses; ++i) {
    auto spawned = spawn_process(pool.get_executor(), shell("i=0; while [ $i -lt 200 ]; do echo out$i; echo err$i >&2; "
                                                            "i=$((i+1)); done; exit " +
                                                            std::to_string(i)));
    QN_ASSERT_OK(spawned);
    // The reader runs on its own strand, apart from the process's strand.
    results.push_back(asio::co_spawn(
        asio::make_strand(pool.get_executor()),
        [events = std::move(spawned->events)]() mutable -> asio::awaitable<Collected> {
          Collected got;
          co_await collect(events, got);
          co_return got;
        },
        asio::use_future));
  }
  for (int i = 0; i < kProcesses; ++i) {
    // Bounds a stuck stream to 10 seconds; get() on a ready future does not block.
    ASSERT_EQ(results[i].wait_for(10s), std::future_status::ready);
    Collected got = results[i].get();
    ASSERT_EQ(got.out.size(), static_cast<std::size_t>(kLines));
    ASSERT_EQ(got.err.size(), static_cast<std::size_t>(kLines));
    EXPECT_EQ(got.out.back(), "out199");
    EXPECT_EQ(got.err.front(), "err0");
    EXPECT_EQ(got.exit, (ProcessExit{i, std::nullopt}));
  }
  pool.join();
}

TEST(PlatformLineSplitterTest, CutsAtLineFeedsAndBoundsLongLines) {
  using common::LineSplitter;
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    // What finish() returns: the text after the last line feed, or nothing if the input ended with
    // one.
    std::optional<std::string> rest;
  };
  // Ten bytes over the limit: the line is cut into kMaxLine bytes and a second line of ten, so
  // nothing is lost.
  std::string big(LineSplitter::kMaxLine + 10, 'x');
  std::vector<Case> cases{
      {"split chunk", {"ab", "c\nd", "e\n"}, {"abc", "de"}, {}},
      {"crlf", {"a\r\n", "\r\n"}, {"a", ""}, {}},
      {"lone cr kept", {"a\rb\n"}, {"a\rb"}, {}},
      {"crlf across chunks", {"a\r", "\nb"}, {"a"}, "b"},
      {"empty lines", {"\n\n"}, {"", ""}, {}},
      {"overlong", {big + "\n"}, {std::string(LineSplitter::kMaxLine, 'x'), std::string(10, 'x')}, {}},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh splitter, because unfinished text is carried between chunks: "ab"
    // then "c\nd" gives "abc", and "d" waits for "e\n".
    LineSplitter splitter;
    std::vector<std::string> lines;
    for (const auto& chunk : c.chunks) {
      for (auto& line : splitter.feed(chunk)) lines.push_back(std::move(line));
    }
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_EQ(splitter.finish(), c.rest) << c.name;
  }
}

}  // namespace
}  // namespace platform
