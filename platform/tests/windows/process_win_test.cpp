/*
 * Drives the process layer against a helper program whose first argument picks what it does, and
 * checks what comes back through the layer and through raw Windows handles. Most tests build a
 * command with helper(), give it to spawn_process on the fixture's io_context, then read the event
 * stream or wait for the exit in a coroutine run by testing::run under a 30 second limit. Jobs,
 * detached starts and elevated runs are checked by process id or exit code instead. Where a
 * process must be seen to end, a handle is opened while it still runs and waited on later.
 */
#include <windows.h>

#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/captured_run.hpp"
#include "platform/child_process.hpp"
#include "platform/elevation.hpp"
#include "platform/file.hpp"
#include "platform/job_object.hpp"
#include "platform/process_exists.hpp"
#include "platform/process_snapshot.hpp"
#include "platform/start_program.hpp"
#include "platform/system_error.hpp"
#include "platform/tests/test_support.hpp"
#include "platform/tests/windows/win_support.hpp"

namespace platform {
namespace {
namespace asio = boost::asio;
using namespace std::chrono_literals;

// Lines keep their order within one stream, but the order between the two streams is lost. An exit
// that was not reported stays empty and so compares unequal to whichever ProcessExit a test
// expects.
struct Collected {
  std::vector<std::string> out;
  std::vector<std::string> err;
  std::optional<ProcessExit> exit;
};

class PlatformWindowsProcessTest : public testing::PlatformEnvTest {
 protected:
  // Callers change the returned command (environment, working directory, capture) before they
  // spawn it.
  ProcessCommand helper(std::vector<std::string> args) {
    ProcessCommand command;
    command.program = testing::win_helper();
    command.args = std::move(args);
    return command;
  }

  // Reads until the stream itself ends, not until the exit event, so a line that arrives after the
  // exit is still collected. The coroutine reaches its captures through the lambda temporary,
  // which lives until the testing::run statement is over, so it must not outlive that call.
  Collected collect(SpawnedProcess& spawned) {
    Collected collected;
    testing::run(
        io_,
        [&]() -> asio::awaitable<void> {
          while (auto event = co_await spawned.events.next()) {
            if (auto* line = std::get_if<OutputLine>(&*event)) {
              (line->stream == OutputStream::Stdout ? collected.out : collected.err).push_back(line->bytes);
            } else if (auto* exit = std::get_if<ProcessExit>(&*event)) {
              collected.exit = *exit;
            }
          }
        }(),
        30s);
    return collected;
  }

  Collected run_helper(std::vector<std::string> args) {
    auto spawned = spawn_process(io_.get_executor(), helper(std::move(args)));
    // EXPECT and an early return, because the ASSERT macros can't be used in a function that
    // returns a value. The empty result then fails the caller's comparisons as well.
    EXPECT_TRUE(spawned.ok()) << spawned.error().chain();
    if (!spawned.ok()) return {};
    return collect(*spawned);
  }

  // Starts the helper in the given mode and reads the id it prints first.
  std::uint32_t start_reporting(const char* mode, std::optional<SpawnedProcess>& helper_process) {
    auto spawned = spawn_process(io_.get_executor(), helper({mode}));
    QN_EXPECT_OK(spawned);
    if (!spawned.ok()) return 0;
    // Moved into the caller's optional first, so the process object is still there for the caller
    // to kill after this method returns.
    helper_process.emplace(std::move(*spawned));
    std::string line;
    testing::run(
        io_,
        [&]() -> asio::awaitable<void> {
          auto event = co_await helper_process->events.next();
          // Only the first event is read. If it is an exit or the end of the stream, the line
          // stays empty.
          if (event && std::holds_alternative<OutputLine>(*event)) line = std::get<OutputLine>(*event).bytes;
        }(),
        30s);
    std::uint32_t pid = 0;
    // from_chars leaves pid untouched when there is no leading number: "4711" gives 4711, while an
    // empty line or a message leaves 0 and fails the check below.
    std::from_chars(line.data(), line.data() + line.size(), pid);
    EXPECT_GT(pid, 0u) << "helper said: " << line;
    return pid;
  }

  // SYNCHRONIZE is the one right a wait needs. While the handle is open Windows does not give the
  // id to another process, so a later wait still concerns this one. The caller closes it; a failed
  // open gives null.
  static HANDLE open_for_wait(std::uint32_t pid) { return ::OpenProcess(SYNCHRONIZE, FALSE, pid); }

  // A limit of 0ms is a poll: false means the process still runs. A failed wait gives false too,
  // so callers check the handle for null first.
  static bool ends_within(HANDLE process, std::chrono::milliseconds limit) {
    return ::WaitForSingleObject(process, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
  }

  // Spawned processes use this context's executor and are locals of the test bodies, so as a
  // fixture member it outlives them.
  asio::io_context io_;
};

TEST_F(PlatformWindowsProcessTest, OutputArrivesLineByLineThenTheExitCode) {
  auto collected = run_helper({"lines"});
  EXPECT_EQ(collected.out, (std::vector<std::string>{"out one", "out two"}));
  EXPECT_EQ(collected.err, (std::vector<std::string>{"err one"}));
  EXPECT_EQ(collected.exit, (ProcessExit{3, std::nullopt}));
}

TEST_F(PlatformWindowsProcessTest, ArgumentsReachTheProgramVerbatim) {
  // Each argument tests one quoting rule. A trailing backslash must not escape the closing quote;
  // the two backslashes before the inner quote must be doubled and the quote escaped, which makes
  // five backslashes on the command line; the empty argument must not vanish; %PATH% must not be
  // expanded. The first argument picks the helper's mode and is left out of the comparison.
  std::vector<std::string> args{"args", "two words", "quote\"inside", "trailing\\", "back\\\\\"slash", "", "%PATH%"};
  auto collected = run_helper(args);
  EXPECT_EQ(collected.out, std::vector<std::string>(args.begin() + 1, args.end()));
}

TEST_F(PlatformWindowsProcessTest, EnvironmentIsInheritedWithAdditionsAndWorkingDirIsSet) {
  auto command = helper({"env", "QUENOR_TEST_VALUE"});
  // Set in lower case and asked for in upper case, since Windows ignores case in variable names.
  // The value contains "=", so only the first "=" of an entry may separate name from value.
  command.env = {{"quenor_test_value", "a=b c"}};
  command.working_dir = root_.path();
  auto spawned = spawn_process(io_.get_executor(), command);
  QN_ASSERT_OK(spawned);
  auto collected = collect(*spawned);
  ASSERT_EQ(collected.out.size(), 2u);
  EXPECT_EQ(collected.out[0], "a=b c");
  // Compares the directories themselves, not their spelling, which may differ in case or in short
  // names.
  EXPECT_TRUE(std::filesystem::equivalent(collected.out[1], root_.path())) << collected.out[1];
}

TEST_F(PlatformWindowsProcessTest, ProgramsThatCannotStartFailTheSpawn) {
  ProcessCommand missing;
  missing.program = root_.path() / "kestrin-mihomo.exe";
  auto spawned = spawn_process(io_.get_executor(), missing);
  ASSERT_FALSE(spawned.ok());
  EXPECT_EQ(spawned.error().message(), "failed to execute " + missing.program.string());
  EXPECT_EQ(system_error_code(spawned.error()), kErrorFileNotFound);

  auto relative = helper({});
  // A bare name gives another code than the missing full path above, so a caller can tell a
  // refused form from an absent file.
  relative.program = "kestrin-mihomo.exe";
  auto refused = spawn_process(io_.get_executor(), relative);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(system_error_code(refused.error()), kErrorInvalidParameter);

  // The program exists here, so only the directory can fail, and the message has to name the
  // directory.
  auto no_dir = helper({"exit", "0"});
  no_dir.working_dir = root_.path() / "missing";
  auto failed = spawn_process(io_.get_executor(), no_dir);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "failed to enter working directory " + no_dir.working_dir.string());
}

TEST_F(PlatformWindowsProcessTest, ExitIsReportedWhileAGrandchildStillHoldsTheOutput) {
  auto spawned = spawn_process(io_.get_executor(), helper({"hold-output"}));
  QN_ASSERT_OK(spawned);
  // The collecting must finish although the grandchild keeps the output open; a reader that waited
  // for the end of the output alone would run into the 30 second limit.
  auto collected = collect(*spawned);
  EXPECT_EQ(collected.exit, (ProcessExit{0, std::nullopt}));
  ASSERT_EQ(collected.out.size(), 1u);
  std::uint32_t grandchild = std::stoul(collected.out[0]);
  HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, grandchild);
  ASSERT_NE(process, nullptr);
  ::TerminateProcess(process, 0);
  ::CloseHandle(process);
}

// A captured program may be the first of its session to ask for the desktop
// window: the outputs still end with it (under Wine only when the desktop's
// process was started before, as wine-run does).
TEST_F(PlatformWindowsProcessTest, ACapturedRunEndsWithAProgramThatAskedForTheDesktop) {
  auto run = run_captured(testing::win_helper(), {"desktop-window"}, 60s);
  QN_ASSERT_OK(run);
  EXPECT_FALSE(run->timed_out);
  EXPECT_EQ(run->exit_code, 0);
  // The captured output is compared whole, line end included, whereas the lines of the event
  // stream are compared without one.
  EXPECT_EQ(run->standard_output, "desktop\r\n");
}

TEST_F(PlatformWindowsProcessTest, KillEndsTheProcessAndAnEndedProcessIsKilledAgainWithoutError) {
  auto command = helper({"pause"});
  command.capture_output = false;
  auto spawned = spawn_process(io_.get_executor(), command);
  QN_ASSERT_OK(spawned);
  EXPECT_FALSE(spawned->process.try_wait());
  EXPECT_TRUE(process_exists(spawned->process.id()));
  QN_ASSERT_OK(spawned->process.kill());
  std::optional<ProcessExit> exit;
  testing::run(
      io_, [&]() -> asio::awaitable<void> { exit = co_await spawned->process.wait(); }(), 30s);
  EXPECT_EQ(exit, (ProcessExit{1, std::nullopt}));
  // The exit has already been waited for here. Killing again must be no error, and the native
  // handle must still be usable for the poll below.
  QN_EXPECT_OK(spawned->process.kill());
  EXPECT_TRUE(testing::ends_within(spawned->process.native_handle(), 0ms));
}

TEST_F(PlatformWindowsProcessTest, SnapshotsListRunningProgramsByTheirExecutableName) {
  auto command = helper({"pause"});
  command.capture_output = false;
  auto spawned = spawn_process(io_.get_executor(), command);
  QN_ASSERT_OK(spawned);
  auto entries = snapshot_processes();
  QN_ASSERT_OK(entries);
  bool found = false;
  for (const auto& entry : *entries) {
    // Matched by id first, as other helpers may be running under the same name. The name is
    // expected without its directory.
    if (entry.process_id == spawned->process.id()) found = entry.exe_file == "platform_win_helper.exe";
  }
  EXPECT_TRUE(found);
  QN_ASSERT_OK(spawned->process.kill());
  testing::run(
      io_, [&]() -> asio::awaitable<void> { co_await spawned->process.wait(); }(), 30s);
}

// What a member starts once it is in the job is in the job too.
TEST_F(PlatformWindowsProcessTest, ClosingTheJobEndsTheChildAndWhatItStarted) {
  std::wstring event_name = L"Local\\quenor-test-go-" + std::to_wstring(::GetCurrentProcessId());
  // Manual reset and created before the spawn: the helper can find it by name, and once set it
  // stays set, however late the helper starts to wait. The process id in the name keeps test
  // processes that run at the same time apart.
  HANDLE go = ::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
  ASSERT_NE(go, nullptr);
  auto spawned = spawn_process(io_.get_executor(), helper({"plain-child", std::filesystem::path(event_name).string()}));
  QN_ASSERT_OK(spawned);
  HANDLE grandchild = nullptr;
  {
    // The inner scope closes the job, which is the act under test. The order inside matters: the
    // child is assigned before the event lets it go on, else its own child could start outside the
    // job, and the grandchild is opened while it still runs.
    auto job = JobObject::create();
    QN_ASSERT_OK(job);
    QN_ASSERT_OK(job->assign(spawned->process));
    ::SetEvent(go);
    std::string line;
    testing::run(
        io_,
        [&]() -> asio::awaitable<void> {
          auto event = co_await spawned->events.next();
          if (event && std::holds_alternative<OutputLine>(*event)) line = std::get<OutputLine>(*event).bytes;
        }(),
        30s);
    ASSERT_FALSE(line.empty());
    grandchild = open_for_wait(std::stoul(line));
    ASSERT_NE(grandchild, nullptr);
    EXPECT_FALSE(ends_within(grandchild, 0ms));
  }
  // Ending the members takes a moment after the job is closed, hence a limit and not a poll.
  EXPECT_TRUE(ends_within(grandchild, 10s)) << "the grandchild outlived the job";
  EXPECT_TRUE(testing::ends_within(spawned->process.native_handle(), 10s));
  ::CloseHandle(grandchild);
  ::CloseHandle(go);
}

TEST_F(PlatformWindowsProcessTest, ChildDiesWhenItsParentIsKilled) {
  std::optional<SpawnedProcess> helper_process;
  std::uint32_t child_id = start_reporting("spawn-child", helper_process);
  ASSERT_GT(child_id, 0u);
  HANDLE child = open_for_wait(child_id);
  ASSERT_NE(child, nullptr);
  EXPECT_FALSE(ends_within(child, 0ms)) << "the child runs while its parent lives";
  // Only the parent is killed by this call; the child is merely watched through the handle opened
  // beforehand.
  QN_ASSERT_OK(helper_process->process.kill());
  EXPECT_TRUE(ends_within(child, 10s)) << "a child started through the platform layer outlived its killed parent";
  ::CloseHandle(child);
}

TEST_F(PlatformWindowsProcessTest, TerminatingAJobOfEndedProcessesSucceeds) {
  auto command = helper({"exit", "0"});
  command.capture_output = false;
  auto spawned = spawn_process(io_.get_executor(), command);
  QN_ASSERT_OK(spawned);
  auto job = JobObject::create().value();
  // The helper ends by itself and may be gone before it is assigned; both cases must succeed.
  QN_ASSERT_OK(job.assign(spawned->process));
  testing::run(
      io_, [&]() -> asio::awaitable<void> { co_await spawned->process.wait(); }(), 30s);
  QN_EXPECT_OK(job.terminate());
  QN_EXPECT_OK(job.terminate());
}

TEST_F(PlatformWindowsProcessTest, AStartedProgramOutlivesItsStarter) {
  auto pid = start_program(testing::win_helper(), {"pause"}, root_.path());
  QN_ASSERT_OK(pid);
  EXPECT_TRUE(process_exists(*pid));
  HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, *pid);
  ASSERT_NE(process, nullptr);
  ::TerminateProcess(process, 0);
  EXPECT_TRUE(ends_within(process, 10s));
  ::CloseHandle(process);
  // Asked only after the handle is closed, because an open handle keeps an ended process's id
  // openable.
  EXPECT_FALSE(process_exists(*pid));
}

// The prompt itself is not shown here: an elevated caller, or a system that
// runs "runas" as an ordinary start, runs the program and gives its code.
TEST_F(PlatformWindowsProcessTest, AnElevatedRunGivesTheProgramsExitCode) {
  auto code = run_elevated(testing::win_helper(), {"exit", "7"});
  QN_ASSERT_OK(code);
  EXPECT_EQ(*code, 7u);
  auto missing = run_elevated(root_.path() / "missing.exe", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(system_error_code(missing.error()), kErrorFileNotFound);
}

// The program file stays open for reading only while it runs, so nobody can
// change the bytes that were checked.
TEST_F(PlatformWindowsProcessTest, AnElevatedRunOfAnOpenFileKeepsWritersOut) {
  auto copy = root_.path() / "helper.exe";
  std::filesystem::copy_file(testing::win_helper(), copy);
  auto program = File::open_read(copy);
  QN_ASSERT_OK(program);
  // This open shares reading and writing itself, so the violation can only come from how the
  // program file was opened above. That file object stays open through the run below.
  HANDLE writer = ::CreateFileW(copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(::GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
  auto code = run_elevated_file(*program, copy, {"exit", "5"}, root_.path());
  QN_ASSERT_OK(code) << code.error().chain();
  EXPECT_EQ(*code, 5u);
}

// A started installer is not waited for: the helper here never ends by
// itself (its Wine prefix ends with the run), yet the start returns.
TEST_F(PlatformWindowsProcessTest, AnElevatedStartReturnsWhileTheProgramRuns) {
  QN_ASSERT_OK(start_elevated(testing::win_helper(), {"pause"}, root_.path()));
  auto missing = start_elevated(root_.path() / "missing.exe", {}, root_.path());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(system_error_code(missing.error()), kErrorFileNotFound);
}

}  // namespace
}  // namespace platform
