/*
 * Exercises the core check against small shell scripts that take the core's place, so exit code,
 * output and run time can be chosen for each test. check() hands over configuration text, which
 * passes through the check file in the home folder, while run_file() points the core at a file the
 * test wrote itself. Together the tests pin down the verdict rules, the reuse of accepted results,
 * the time limit, the busy answer and the behaviour during exit.
 */
#include "core/validate/core_check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/notify/handle.hpp"
#include "core/validate/tests/core_test_support.hpp"
#include "runtime/runtime_handle.hpp"
#include "error/testing/result_assertions.hpp"
#include "runtime/runtime_handle.hpp"

namespace validate {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr const char* kGood = "mixed-port: 7890\nmode: rule\nrules:\n  - MATCH,DIRECT\n";
constexpr const char* kRejected = "rules:\n  - MATCH,Nowhere\n";

class CoreCheckTest : public validate_testing::CoreTest {
 protected:
  Result<ValidationOutcome> check(std::string text) {
    // The coroutine uses text by reference through the closure, so both have to live until run
    // returns.
    return run([&]() -> runtime::Task<Result<ValidationOutcome>> { co_return co_await check_config_with_core(text); });
  }
  Result<ValidationOutcome> run_file(std::filesystem::path file, runtime::Duration limit = kCoreCheckTimeLimit) {
    return run([&]() -> runtime::Task<Result<ValidationOutcome>> { co_return co_await run_core_check(file, limit); });
  }
  std::filesystem::path check_file() const { return home / kCheckFileName; }
  // Each run of the counting core appends one line, so the number of newlines is the number of
  // runs. A core that never started leaves no file, which has to count as 0.
  std::size_t runs() const {
    std::string text = read_file(root / "runs.txt");
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
  // A script core that counts its runs and accepts everything.
  void use_counting_core() { use_script_core("echo run >> '" + (root / "runs.txt").string() + "'\nexit 0"); }
};

TEST_F(CoreCheckTest, StandInAcceptsAndTheCheckFileIsRemoved) {
  auto outcome = check(kGood);
  QN_ASSERT_OK(outcome) << outcome.error().chain();
  EXPECT_TRUE(outcome->is_valid()) << outcome->text();
  EXPECT_FALSE(std::filesystem::exists(check_file()));
}

TEST_F(CoreCheckTest, StandInRejectsWithItsOutputAndTheCheckFileIsKept) {
  auto outcome = check(kRejected);
  QN_ASSERT_OK(outcome) << outcome.error().chain();
  ASSERT_NE(outcome->invalid_value(), nullptr);
  EXPECT_EQ(outcome->invalid_value()->kind, ValidationErrorKind::CoreRejected);
  EXPECT_THAT(outcome->invalid_value()->message, HasSubstr("proxy [Nowhere] not found"));
  EXPECT_THAT(outcome->invalid_value()->message, HasSubstr("test failed\n"));
  // A refused text stays in the check file, while the test above expects the file to be gone after
  // an acceptance.
  EXPECT_EQ(read_file(check_file()), kRejected);
}

// The run count shows what makes an input new. The same text twice gives one run, an added space
// gives the second, and a new Country.mmdb in the home folder gives the third although the text is
// unchanged.
TEST_F(CoreCheckTest, AcceptedInputsAreNotCheckedAgain) {
  use_counting_core();
  ASSERT_TRUE(check(kGood)->is_valid());
  ASSERT_TRUE(check(kGood)->is_valid());
  EXPECT_EQ(runs(), 1u);
  EXPECT_FALSE(std::filesystem::exists(check_file()));

  ASSERT_TRUE(check(std::string(kGood) + " ")->is_valid());
  EXPECT_EQ(runs(), 2u);
  write_file(home / "Country.mmdb", "geo");
  ASSERT_TRUE(check(std::string(kGood) + " ")->is_valid());
  EXPECT_EQ(runs(), 3u);

  // Back to the text accepted last: no run, even after a rejection between.
  use_script_core("echo run >> '" + (root / "runs.txt").string() + "'\nexit 1");
  // The last accepted text was kGood with a space, so plain kGood is run again. The script now
  // exits with 1, which gives a refusal and a fourth line in the run file.
  ASSERT_NE(check(kGood)->invalid_value(), nullptr);
  EXPECT_EQ(runs(), 4u);
  EXPECT_EQ(read_file(check_file()), kGood);
}

TEST_F(CoreCheckTest, CoreIsRunInTestModeOnTheFileWithNothingElse) {
  // printf repeats its format for each argument, giving one argument per line. The comparison
  // below is exact, so an extra, missing or reordered argument fails the test.
  use_script_core("printf '%s\\n' \"$@\" > '" + (root / "args.txt").string() + "'");
  write_file(home / "profile.yaml", kGood);
  auto outcome = run_file(home / "profile.yaml");
  QN_ASSERT_OK(outcome);
  EXPECT_TRUE(outcome->is_valid());
  EXPECT_EQ(read_file(root / "args.txt"),
            "-t\n-d\n" + home.string() + "\n-f\n" + (home / "profile.yaml").string() + "\n");
}

// The expected value is a whole outcome, so both the kind and the message text are compared.
struct VerdictCase {
  std::string script;
  ValidationOutcome expected;
};

// Error marks on stderr refuse a configuration even with exit code 0, while a warning there, or
// "level=fatal" on stdout, does not. With another exit code the message is stdout if it has
// content, else stderr, else the text naming the code. Death by a signal is ProcessTerminated.
TEST_F(CoreCheckTest, VerdictOfExitCodeAndOutput) {
  // invalid() derives the kind from the text; none of the texts passed to it here matches a
  // classifier row, so those cases expect CoreRejected. Output that is not UTF-8 expects an empty
  // message, not the exit code text.
  const std::vector<VerdictCase> cases{
      {"echo 'level=fatal msg=\"bad\"' >&2; exit 0",
       ValidationOutcome::invalid_with_kind(ValidationErrorKind::CoreRejected, "level=fatal msg=\"bad\"\n")},
      {"echo 'FATA[0000] x' >&2", ValidationOutcome::invalid("FATA[0000] x\n")},
      {"echo 'a fatal thing' >&2", ValidationOutcome::invalid("a fatal thing\n")},
      {"echo 'Parse config error: y' >&2", ValidationOutcome::invalid("Parse config error: y\n")},
      {"echo 'level=fatal on stdout'; exit 0", ValidationOutcome::valid()},
      {"echo 'level=warning msg=\"old key\"' >&2; exit 0", ValidationOutcome::valid()},
      {"exit 1",
       ValidationOutcome::invalid_with_kind(ValidationErrorKind::CoreRejected, "验证进程异常退出，退出码: 1")},
      {"echo first; echo second >&2; exit 2", ValidationOutcome::invalid("first\n")},
      {"echo only-stderr >&2; exit 3", ValidationOutcome::invalid("only-stderr\n")},
      {"printf '\\377\\376\\n'; exit 1", ValidationOutcome::invalid("")},
      {"kill -9 $$",
       ValidationOutcome::invalid_with_kind(ValidationErrorKind::ProcessTerminated, std::string(kTerminatedText))},
  };
  write_file(home / "c.yaml", kGood);
  // The file stays the same and only the script changes. Refusals are expected after accepted
  // cases, so run_core_check has to start the core each time and not reuse an earlier acceptance.
  for (const auto& [script, expected] : cases) {
    use_script_core(script);
    auto outcome = run_file(home / "c.yaml");
    QN_ASSERT_OK(outcome) << script << ": " << outcome.error().chain();
    EXPECT_EQ(*outcome, expected) << script << " gave " << outcome->text();
  }
}

TEST_F(CoreCheckTest, CheckRunningPastItsLimitIsStoppedAsTimeout) {
  // exec replaces the shell with sleep, so the process being stopped is the sleeping one itself
  // and not the parent of another.
  use_script_core("echo started; exec sleep 30");
  write_file(home / "c.yaml", kGood);
  auto begun = std::chrono::steady_clock::now();
  auto outcome = run_file(home / "c.yaml", 300ms);
  // Far below the 30 seconds of the sleep, so passing shows that the process was not waited out,
  // with room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);
  QN_ASSERT_OK(outcome);
  ASSERT_NE(outcome->invalid_value(), nullptr);
  EXPECT_EQ(outcome->invalid_value()->kind, ValidationErrorKind::Timeout);
  // The message gives the limit in seconds, so 300ms appears as 0.3.
  EXPECT_EQ(outcome->invalid_value()->message, "验证进程超时（0.3 秒内未结束），已被终止");
}

TEST_F(CoreCheckTest, SecondCheckWhileOneRunsIsBusy) {
  // Keeps the first check running long enough for the second to find it in progress.
  use_script_core("sleep 0.5");
  auto outcomes = run([]() -> runtime::Task<std::vector<ValidationOutcome>> {
    auto first = runtime::spawn_owned(check_config_with_core("a: 1\n"));
    auto second = runtime::spawn_owned(check_config_with_core("b: 2\n"));
    auto a = co_await first.join();
    auto b = co_await second.join();
    // The first dereference opens the join result, the second the Result inside it.
    co_return std::vector<ValidationOutcome>{**a, **b};
  });
  int busy = 0;
  // Either task may start first, so the test counts the busy answers and does not say which check
  // gets one.
  for (const auto& outcome : outcomes) busy += outcome.is_busy() ? 1 : 0;
  EXPECT_EQ(busy, 1);
  // The flag is free again.
  EXPECT_TRUE(check("c: 3\n")->is_valid());
}

TEST_F(CoreCheckTest, NothingRunsWhileTheApplicationExits) {
  use_counting_core();
  write_file(home / "c.yaml", kGood);
  handle::Handle::global().set_exiting(true);
  auto direct = run_file(home / "c.yaml");
  auto whole = check("x: 1\n");
  // The flag belongs to the global handle, so it is cleared before the comparisons and later
  // checks do not see the application as exiting.
  handle::Handle::global().set_exiting(false);
  EXPECT_EQ(*direct, ValidationOutcome::skipped(ValidationSkipReason::Exiting));
  EXPECT_EQ(*whole, ValidationOutcome::skipped(ValidationSkipReason::Exiting));
  EXPECT_EQ(runs(), 0u);
  // Unlike the core run, writing the check file is not skipped during exit, and the file stays
  // behind.
  EXPECT_EQ(read_file(check_file()), "x: 1\n");
}

TEST_F(CoreCheckTest, MissingCoreProgramIsAnError) {
  // The folder does not exist, so the core cannot be started. That is an error of the Result, not
  // an Invalid outcome: no verdict on the configuration was reached.
  set_sidecar_program_dir(root / "nowhere");
  write_file(home / "c.yaml", kGood);
  auto outcome = run_file(home / "c.yaml");
  ASSERT_FALSE(outcome.ok());
  // Only the part up to the last colon is compared, because the cause after it is the system's own
  // wording.
  EXPECT_THAT(outcome.error().message(),
              HasSubstr("failed to run validation core kestrin-mihomo for config " + (home / "c.yaml").string() +
                        " in data directory " + home.string() + ": "));
}

}  // namespace
}  // namespace validate
