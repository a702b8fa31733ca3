// What a hostile or careless script can make a run do: loop without end,
// queue promise jobs, hold memory, hand back values that are huge to convert.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "profile_script/check.hpp"
#include "profile_script/runner.hpp"
#include "profile_script/tests/support.hpp"
#include "runtime/runtime.hpp"

namespace profile_script {
namespace {

using testing::AppLog;
using testing::run;
using testing::tree_of;
using testing::yaml_text;

// One expected run. Each case sets either config or error and leaves the other null. A record is a
// separate matter, because some refusals give the user a text and write nothing to the log. The
// tables fill the fields by position, so their order matters, and {} there stands for the default
// limits.
struct LimitCase {
  const char* label;
  const char* script;
  ScriptLimits limits;
  const char* config;  // the returned configuration as YAML, or null for a failed run
  const char* error;   // the run's error text when it failed
  const char* record;  // the error record's detail, or null for none
  friend void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.label; }
};

ScriptLimits memory_limit(std::uint64_t mib) {
  ScriptLimits limits;
  limits.memory_bytes = mib * 1024 * 1024;
  return limits;
}

// Bounds how many values the result may hold, counting containers as well as what is in them;
// ValuesUpToTheLimitAreTaken shows the count.
ScriptLimits value_limit(std::size_t values) {
  ScriptLimits limits;
  limits.result_values = values;
  return limits;
}

// Limits under which only the iteration limit can end an endless run.
ScriptLimits counted(std::uint64_t iterations = ScriptLimits{}.loop_iterations) {
  ScriptLimits limits;
  limits.wall_time = std::chrono::minutes(10);
  limits.loop_iterations = iterations;
  return limits;
}

class ScriptLimitTest : public ::testing::TestWithParam<LimitCase> {
 protected:
  // Outcome compares the whole list of records, so lines left by an earlier test would make it
  // fail.
  void SetUp() override { AppLog::get().take_lines(); }
};

TEST_P(ScriptLimitTest, Outcome) {
  const LimitCase& c = GetParam();
  auto out = run(c.script, "{}", "Work", c.limits);
  std::vector<std::string> records;
  if (c.config != nullptr) {
    // The streamed text is evaluated only when the assertion fails, that is when there is no
    // configuration and an error is there to print.
    ASSERT_NE(out.config(), nullptr) << *out.error();
    EXPECT_EQ(yaml_text(*out.config()), c.config);
  } else {
    ASSERT_NE(out.error(), nullptr);
    EXPECT_EQ(*out.error(), c.error);
  }
  if (c.record != nullptr) {
    records.push_back(std::string("ERROR [Config] Script execution error: ") + c.record + ". Script name: Work");
  }
  // For a case without a record the list is empty, so this also proves that nothing was logged.
  EXPECT_EQ(AppLog::get().take_lines(), records);
  // Whatever the run left behind, the next run on this thread starts clean.
  auto next = run("function main(c) { return {seen: typeof globalThis.keep}; }");
  // Several scripts in the tables put their data on globalThis.keep. The next run has to read
  // undefined there, and it has to succeed even after a run that was stopped for its memory.
  ASSERT_NE(next.config(), nullptr) << *next.error();
  EXPECT_EQ(yaml_text(*next.config()), "seen: undefined\n");
}

// These texts spell out numbers set elsewhere: 64 belongs to the memory_limit(64) cases, and
// 10000000 is the default of loop_iterations.
constexpr const char* kMemoryStop = "script stopped after using more than 64 MiB of memory";
constexpr const char* kTooLarge = "Script result exceeds maximum allowed size";
constexpr const char* kIterationStop = "script stopped after 10000000 loop iterations";

// The sum is 999999 because 0 to 999998 make 333333 groups of 0 + 1 + 2, and the last i adds 0. At
// two steps a turn, 10000 turns cost about 20000 of the 50000 allowed, while 100000 turns would
// need about 200000. The stop cannot be caught by the script, it reaches loops in promise jobs,
// and backtracking inside a regular expression counts towards it although the script has no loop
// of its own.
INSTANTIATE_TEST_SUITE_P(
    Iterations, ScriptLimitTest,
    ::testing::Values(
        LimitCase{"LoopWithinTheLimit",
                  "function main(c) { let sum = 0; for (let i = 0; i < 1000000; i++) sum += i % 3; return {sum}; }",
                  counted(), "sum: 999999\n", nullptr, nullptr},
        LimitCase{"EndlessLoop", "function main(c) { for (;;) {} }", counted(), nullptr, "Script execution failed",
                  kIterationStop},
        LimitCase{"CaughtEndlessLoop",
                  "function main(c) { try { while (true) {} } catch (e) { return {caught: String(e)}; } }", counted(),
                  nullptr, "Script execution failed", kIterationStop},
        LimitCase{"EndlessLoopInAPromiseJob", "async function main(c) { await null; for (;;) {} }", counted(), nullptr,
                  "Script execution failed", kIterationStop},
        // A turn of this loop takes the engine two steps.
        LimitCase{"LowerLimitLetsAShortLoopEnd", "function main(c) { for (let i = 0; i < 10000; i++) {} return c; }",
                  counted(50000), "{}\n", nullptr, nullptr},
        LimitCase{"LowerLimitStopsALongerLoop", "function main(c) { for (let i = 0; i < 100000; i++) {} return c; }",
                  counted(50000), nullptr, "Script execution failed", "script stopped after 50000 loop iterations"},
        LimitCase{"BacktrackingRegularExpression", "function main(c) { return {m: /^(a+)+b$/.test('a'.repeat(64))}; }",
                  counted(), nullptr, "Script execution failed", kIterationStop}),
    [](const auto& info) { return std::string(info.param.label); });

// Queued jobs run after main returns and before its result is read, which is why seen is in the
// output. If main returns a promise, the value it resolves to is judged like a direct result, so 5
// is refused with the usual text and no record. A rejection, or a promise still pending once the
// jobs are done, fails the run. Rejections matter only for the promise main returned: the one kept
// in a global changes nothing.
INSTANTIATE_TEST_SUITE_P(
    PromiseJobs, ScriptLimitTest,
    ::testing::Values(
        LimitCase{"ThenRunsBeforeTheResultIsTaken",
                  "function main(c) { Promise.resolve(1).then(v => { c.seen = v; }); return c; }",
                  {},
                  "seen: 1\n",
                  nullptr,
                  nullptr},
        LimitCase{"AsyncMainResolvesToTheResult",
                  "async function main(c) { c.port = await Promise.resolve(7890); return c; }",
                  {},
                  "port: 7890\n",
                  nullptr,
                  nullptr},
        LimitCase{"AsyncMainResolvingToANumber",
                  "async function main(c) { return 5; }",
                  {},
                  nullptr,
                  "main function should return object",
                  nullptr},
        LimitCase{"AsyncMainRejects",
                  "async function main(c) { await null; throw new RangeError('boom'); }",
                  {},
                  nullptr,
                  "Script execution failed",
                  "the promise main returned was rejected: RangeError: boom"},
        LimitCase{"AsyncMainNeverSettles",
                  "async function main(c) { await new Promise(() => {}); return c; }",
                  {},
                  nullptr,
                  "Script execution failed",
                  "the promise main returned never settled"},
        LimitCase{"DynamicImportIsRefused",
                  "async function main(c) { await import('./other.js'); return c; }",
                  {},
                  nullptr,
                  "Script execution failed",
                  "the promise main returned was rejected: Error: import() is not available in profile scripts"},
        LimitCase{"OtherRejectionsAreIgnored",
                  "globalThis.keep = Promise.reject(new Error('ignored'));\nfunction main(c) { return c; }",
                  {},
                  "{}\n",
                  nullptr,
                  nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

// The endless cases keep everything reachable through a global, so garbage collection cannot help
// them: buffers of 16 MiB, typed arrays of 8 bytes times 1e6, or strings that differ by their
// index. The 96 MiB buffers are made once, outside any loop, and still end the run, whether in
// main or in a promise job. A length of 2 ** 31 is different: the engine refuses it with a
// RangeError that the script can catch, and the run succeeds.
INSTANTIATE_TEST_SUITE_P(
    Memory, ScriptLimitTest,
    ::testing::Values(
        LimitCase{"ArrayBuffers",
                  "function main(c) { globalThis.keep = []; for (;;) keep.push(new ArrayBuffer(16 << 20)); }",
                  memory_limit(64), nullptr, "Script execution failed", kMemoryStop},
        LimitCase{"TypedArrays",
                  "function main(c) { globalThis.keep = []; for (;;) keep.push(new Float64Array(1e6)); }",
                  memory_limit(64), nullptr, "Script execution failed", kMemoryStop},
        LimitCase{"FilledArrays", "function main(c) { globalThis.keep = []; for (;;) keep.push(Array(1e5).fill(0)); }",
                  memory_limit(64), nullptr, "Script execution failed", kMemoryStop},
        LimitCase{"FlatStrings",
                  "function main(c) { globalThis.keep = [];\n"
                  "  for (let i = 0;; i++) keep.push(('x' + i).padEnd(1 << 20, 'y').toUpperCase()); }",
                  memory_limit(64), nullptr, "Script execution failed", kMemoryStop},
        LimitCase{"OneBufferStaysBelow2GiB",
                  "function main(c) { try { new ArrayBuffer(2 ** 31); } catch (e) { return {refused: String(e)}; } }",
                  {},
                  "refused: 'RangeError: invalid array buffer length'\n",
                  nullptr,
                  nullptr},
        LimitCase{"BufferHeldUntilTheEnd", "function main(c) { c.b = new ArrayBuffer(96 << 20); return c; }",
                  memory_limit(64), nullptr, "Script execution failed", kMemoryStop},
        LimitCase{"BufferMadeInAPromiseJob",
                  "async function main(c) { await null; c.b = new ArrayBuffer(96 << 20); return c; }", memory_limit(64),
                  nullptr, "Script execution failed", kMemoryStop}),
    [](const auto& info) { return std::string(info.param.label); });

// Small scripts whose results are long to walk. Holes count although nothing is stored for them,
// up to the largest length an array can have, 4294967295. One empty array placed 2000 times counts
// at each place, and so do the elements of a typed array and the characters of a String object.
// These refusals have their own user text and leave no record.
INSTANTIATE_TEST_SUITE_P(
    ResultConversion, ScriptLimitTest,
    ::testing::Values(
        LimitCase{"FiftyMillionHoles", "function main(c) { const a = []; a.length = 5e7; return {a}; }",
                  // Sizing fifty million holes takes seconds on a loaded sanitized build.
                  counted(), nullptr, kTooLarge, nullptr},
        LimitCase{"LengthAtTheArrayMaximum", "function main(c) { const a = []; a.length = 4294967295; return {a}; }",
                  value_limit(1000), nullptr, kTooLarge, nullptr},
        LimitCase{"ManyEmptyValues", "function main(c) { const e = []; return {a: Array(2000).fill(e)}; }",
                  value_limit(1000), nullptr, kTooLarge, nullptr},
        LimitCase{"LongTypedArray", "function main(c) { return {a: new Uint8Array(2000)}; }", value_limit(1000),
                  nullptr, kTooLarge, nullptr},
        LimitCase{"LongStringObject", "function main(c) { return {a: new String('x'.repeat(2000))}; }",
                  value_limit(1000), nullptr, kTooLarge, nullptr},
        LimitCase{"ManyOwnProperties",
                  "function main(c) { const o = {}; for (let i = 0; i < 2000; i++) o[i] = {}; return o; }",
                  value_limit(1000), nullptr, kTooLarge, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ScriptResultBoundTest, ValuesUpToTheLimitAreTaken) {
  // The outer object, the array and its elements.
  auto at_limit = run("function main(c) { return {a: Array(998).fill(0)}; }", "{}", "Work", value_limit(1000));
  ASSERT_NE(at_limit.config(), nullptr) << *at_limit.error();
  EXPECT_EQ(at_limit.config()->find("a")->as_sequence().size(), 998u);
  // One element more makes 1001 values with the object and the array around them, so the limit
  // itself is still accepted and the next value is not.
  auto over = run("function main(c) { return {a: Array(999).fill(0)}; }", "{}", "Work", value_limit(1000));
  ASSERT_NE(over.error(), nullptr);
  EXPECT_EQ(*over.error(), kTooLarge);
}

// The time limit also covers the work after main has returned. The iteration limit is out of the
// way, and the expected text is that of the timed stop, not the one for a result that is too
// large.
TEST(ScriptResultBoundTest, TakingTheResultStopsAtTheTimeLimit) {
  AppLog::get().take_lines();
  ScriptLimits limits;
  limits.wall_time = std::chrono::milliseconds(100);
  limits.loop_iterations = std::numeric_limits<std::uint64_t>::max();
  auto out = run("function main(c) { return {a: Array(1e6).fill(0)}; }", "{}", "Work", limits);
  ASSERT_NE(out.error(), nullptr);
  EXPECT_EQ(*out.error(), "Script execution failed");
  EXPECT_EQ(AppLog::get().take_lines(), std::vector<std::string>{"ERROR [Config] Script execution error: script "
                                                                 "stopped after running for 100ms. Script name: Work"});
}

// Each job queues the next one, so the queue does not run empty although main has returned and the
// script holds no loop. Only the clock is left to end it, since the iteration limit is at its
// maximum.
TEST(ScriptJobLimitTest, EndlessPromiseJobsAreStoppedAtTheTimeLimit) {
  AppLog::get().take_lines();
  ScriptLimits limits;
  limits.wall_time = std::chrono::milliseconds(200);
  limits.loop_iterations = std::numeric_limits<std::uint64_t>::max();
  auto out = run("function main(c) { const again = () => Promise.resolve().then(again); again(); return c; }", "{}",
                 "Work", limits);
  ASSERT_NE(out.error(), nullptr);
  EXPECT_EQ(*out.error(), "Script execution failed");
  EXPECT_EQ(AppLog::get().take_lines(), std::vector<std::string>{"ERROR [Config] Script execution error: script "
                                                                 "stopped after running for 200ms. Script name: Work"});
}

// Here run_script is awaited on a runtime, so the caller gets the text of the wait that timed out,
// not "Script execution failed" as from a direct run.
TEST(ScriptJobLimitTest, AbandonedRunOfJobsFreesItsThread) {
  auto runtime = std::move(*runtime::Runtime::build());
  ScriptLimits limits;
  limits.wall_time = std::chrono::milliseconds(200);
  auto out = runtime.handle().block_on(
      run_script("async function main(c) { for (;;) await null; }", tree_of("{}"), "Work", limits));
  ASSERT_NE(out.error(), nullptr);
  EXPECT_EQ(*out.error(), "script execution timed out after 200ms");
  // Has to finish within its own default time limit, which it could not do if it were kept waiting
  // for a thread that the first script still held.
  auto next = runtime.handle().block_on(run_script("function main(c) { return c; }", tree_of("a: 1\n"), "Work"));
  EXPECT_NE(next.config(), nullptr);
}

// Neither the job that throws nor the refused import turns the check into an error. Its outcome
// depends on the top-level code and on main being there.
TEST(ScriptJobLimitTest, CheckOfAScriptThatQueuesJobsAtTheTopLevel) {
  auto outcome =
      check_script("Promise.resolve().then(() => { throw 1; }); import('x');\nfunction main(c) { return c; }");
  const auto* completed = std::get_if<ScriptCheckCompleted>(&outcome);
  ASSERT_NE(completed, nullptr);
  EXPECT_FALSE(completed->main_missing);
}

// A whole number of MiB is written in that unit, and a size such as 1000 that is not one falls
// back to bytes.
TEST(ScriptMemoryLimitTest, LimitTexts) {
  EXPECT_EQ(memory_text(ScriptLimits{}.memory_bytes), "512 MiB");
  EXPECT_EQ(memory_text(1000), "1000 bytes");
}

}  // namespace
}  // namespace profile_script
