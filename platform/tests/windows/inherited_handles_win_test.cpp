// Programs the client starts inherit its standard handles and nothing else,
// on every road that starts one: a handle the client holds inheritable (a
// library's socket, a log file) must not live on in the program.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/captured_run.hpp"
#include "platform/child_process.hpp"
#include "platform/elevation.hpp"
#include "platform/start_program.hpp"
#include "platform/tests/test_support.hpp"
#include "platform/tests/windows/win_support.hpp"
#include "platform/timed_run.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

// The helper's answers to has-handle.
constexpr std::uint32_t kHeld = 10;
// Neither answer is 0, so a helper that ends early with a plain success code is not taken for "not
// held".
constexpr std::uint32_t kNotHeld = 20;

// A missing exit code becomes an error here, so it cannot be mistaken for an answer. The cast
// keeps the bits: -1 becomes 4294967295.
Result<std::uint32_t> exit_code_of(std::optional<std::int32_t> code) {
  if (!code) return Error("the helper's exit code could not be read");
  return static_cast<std::uint32_t>(*code);
}

Result<std::uint32_t> spawn_and_wait(const std::vector<std::string>& args) {
  boost::asio::io_context io;
  ProcessCommand command;
  command.program = testing::win_helper();
  command.args = args;
  // The output is not captured, so there are no lines to read and waiting for the exit is enough.
  command.capture_output = false;
  QN_TRY(auto spawned, spawn_process(io.get_executor(), command));
  ProcessExit exit;
  // The coroutine uses its captures through the lambda object, a temporary that lives until this
  // full statement ends. That suffices because run returns only after driving the coroutine.
  testing::run(
      io, [&]() -> boost::asio::awaitable<void> { exit = co_await spawned.process.wait(); }(), 60s);
  return exit_code_of(exit.code);
}

// The started program is no child of ours to wait for: it reports in a file.
Result<std::uint32_t> start_and_read_report(const std::vector<std::string>& args) {
  testing::TempDir dir;
  const std::filesystem::path report = dir.path() / "report";
  std::vector<std::string> with_report = args;
  // The report path goes last, after the arguments that every road passes.
  with_report.push_back(report.string());
  QN_CHECK(start_program(testing::win_helper(), with_report, dir.path()));
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(report);
    std::uint32_t code = 0;
    // A file that is missing or still empty yields no number, so the loop opens it again after a
    // short pause until the deadline.
    if (in >> code) return code;
    std::this_thread::sleep_for(20ms);
  }
  return Error("the started helper wrote no report");
}

// One way of starting a program, brought to a common form: it takes the helper's arguments and
// gives the helper's answer, or an error if no answer came back.
struct Road {
  const char* name;
  std::function<Result<std::uint32_t>(const std::vector<std::string>& args)> run;
};

TEST(InheritedHandlesWinTest, EveryRoadLeavesTheProgramOnlyItsStandardHandles) {
  SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
  // The event has to stay open until the last road has run, since each helper is asked about this
  // very handle.
  HANDLE held = ::CreateEventW(&inheritable, TRUE, TRUE, nullptr);
  ASSERT_NE(held, nullptr);
  // An inherited handle has the same value in the child as in the parent, so the number is all the
  // helper needs to look for it.
  const std::vector<std::string> args{"has-handle", std::to_string(reinterpret_cast<std::uintptr_t>(held))};
  const std::vector<Road> roads{
      {"spawn_process", spawn_and_wait},
      {"run_captured",
       [](auto& a) -> Result<std::uint32_t> {
         QN_TRY(CapturedRun run, run_captured(testing::win_helper(), a));
         return exit_code_of(run.exit_code);
       }},
      {"run_captured with a limit",
       [](auto& a) -> Result<std::uint32_t> {
         QN_TRY(CapturedRun run, run_captured(testing::win_helper(), a, 60'000ms));
         return exit_code_of(run.exit_code);
       }},
      {"run_with_limit",
       [](auto& a) -> Result<std::uint32_t> {
         QN_TRY(TimedRun run, run_with_limit(testing::win_helper(), a, testing::win_helper().parent_path(), 60'000ms));
         return exit_code_of(run.exit_code);
       }},
      {"start_program", start_and_read_report},
      {"run_elevated (the shell's runas)", [](auto& a) { return run_elevated(testing::win_helper(), a); }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    Result<std::uint32_t> code = road.run(args);
    QN_ASSERT_OK(code);
    // There are three outcomes: 20 passes, 10 means the handle was inherited, and any other code
    // means the helper did not get as far as an answer.
    EXPECT_EQ(*code, kNotHeld) << (*code == kHeld ? "the program holds the client's handle" : "the helper failed");
  }
  ::CloseHandle(held);
}

}  // namespace
}  // namespace platform
