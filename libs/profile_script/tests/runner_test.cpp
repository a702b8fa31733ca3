/*
 * Runs complete scripts and checks what comes back: the configuration or an error text for the
 * user, the entries the script logged, and the record in the program's log that holds the detail.
 * The first tests run the script directly on the test's thread. ScriptTaskTest goes through
 * run_script on a runtime, where the caller's wait has its own time-out text, and where a
 * configuration's size is checked on the way in.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "error/testing/result_assertions.hpp"
#include "profile_script/runner.hpp"
#include "profile_script/size_estimate.hpp"
#include "profile_script/tests/support.hpp"
#include "runtime/runtime.hpp"

namespace profile_script {
namespace {

using testing::AppLog;
using testing::mapping_of;
using testing::run;
using testing::tree_of;
using testing::yaml_text;

class ScriptRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { AppLog::get().take_lines(); }

  // Takes the lines out of the log, so a second call in the same test sees only what was written
  // since the first.
  static std::vector<std::string> log_lines() { return AppLog::get().take_lines(); }
};

// The console methods pass on their first argument alone, as indented JSON text: a string keeps
// its quotes, error(1, 2) gives "1", and a call without arguments gives "undefined". The function
// beneath them takes a level of any name and uses the data's plain text. All of it lands in the
// run's output, and the program's own log stays empty.
TEST_F(ScriptRunnerTest, ScriptPrependsARuleAndLogsThroughTheConsole) {
  auto out = run(R"(function main(config, profileName) {
  config.rules.unshift("DOMAIN,example.com,DIRECT");
  console.log("hi");
  console.info({profile: profileName, rules: config.rules.length});
  console.warn();
  console.error(1, 2);
  __kestrin_log__("custom", 42);
  return config;
})",
                 "mode: rule\nrules:\n  - MATCH,PROXY\n  - GEOIP,CN,DIRECT\n");
  ASSERT_NE(out.config(), nullptr) << *out.error();
  EXPECT_EQ(yaml_text(*out.config()),
            "mode: rule\nrules:\n- DOMAIN,example.com,DIRECT\n- MATCH,PROXY\n- GEOIP,CN,DIRECT\n");
  EXPECT_EQ(out.logs, (std::vector<ScriptLogEntry>{
                          {"log", "\"hi\""},
                          {"info", "{\n  \"profile\": \"Work\",\n  \"rules\": 3\n}"},
                          {"warn", "undefined"},
                          {"error", "1"},
                          {"custom", "42"},
                      }));
  EXPECT_TRUE(log_lines().empty());
}

struct OutcomeCase {
  const char* label;
  const char* script;
  const char* error;
  const char* record;  // the error record's detail, or null for none
  friend void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.label; }
};

// Adds only the parameter interface, because ScriptRunnerTest already derives from Test and
// TestWithParam would bring in a second Test base.
class ScriptOutcomeTest : public ScriptRunnerTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(ScriptOutcomeTest, ResultTextAndErrorRecord) {
  const auto& c = GetParam();
  auto out = run(c.script);
  ASSERT_NE(out.error(), nullptr);
  EXPECT_EQ(*out.error(), c.error);
  std::vector<std::string> expected;
  if (c.record != nullptr) {
    expected.push_back(std::string("ERROR [Config] Script execution error: ") + c.record + ". Script name: Work");
  }
  // Compares the full list, so a case without a record fails if anything at all was logged.
  EXPECT_EQ(log_lines(), expected);
}

// Values that are not objects are refused without a record. An array passes that first test and
// fails later, when it has to become a mapping, and this is recorded. A returned string that
// starts with the marker, after optional white space, counts as a failure: "__error_flag__  x "
// gives the detail "x" with the spaces trimmed. In ResultTooLarge the string alone has 10485760
// characters, equal to kMaxConfigSize, so its quotes and key take it over.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ScriptOutcomeTest,
    ::testing::Values(
        OutcomeCase{"ReturnsArray", "function main(c) { return []; }", "Script execution failed",
                    "invalid type: sequence, expected a YAML mapping"},
        OutcomeCase{"ReturnsNumber", "function main(c) { return 5; }", "main function should return object", nullptr},
        OutcomeCase{"ReturnsNothing", "function main(c) {}", "main function should return object", nullptr},
        OutcomeCase{"ReturnsNull", "function main(c) { return null; }", "main function should return object", nullptr},
        OutcomeCase{"ReturnsSymbol", "function main(c) { return Symbol('s'); }", "main function should return object",
                    nullptr},
        OutcomeCase{"ReturnsBigInt", "function main(c) { return 5n; }", "main function should return object", nullptr},
        OutcomeCase{"ReturnsPlainString", "function main(c) { return 'fine'; }", "main function should return object",
                    nullptr},
        OutcomeCase{"ReturnsMarkerText", "function main(c) { return '__error_flag__  x '; }", "Script execution failed",
                    "x"},
        OutcomeCase{"ReturnsMarkerAfterWhiteSpace", "function main(c) { return ' \\n  __error_flag__  x '; }",
                    "Script execution failed", "x"},
        OutcomeCase{"ThrowsString", "function main(c) { throw 'bad'; }", "Script execution failed", "bad"},
        OutcomeCase{"ThrowsError", "function main(c) { throw new RangeError('out of range'); }",
                    "Script execution failed", "RangeError: out of range"},
        OutcomeCase{"NoMain", "const x = 1;", "Script execution failed", "ReferenceError: 'main' is not defined"},
        OutcomeCase{"SyntaxError", "function main(c) {\n  return {;\n}", "Script execution failed",
                    "SyntaxError: invalid property name (line 2)"},
        OutcomeCase{"EndlessRecursion", "function main(c) { return main(c); }", "Script execution failed",
                    "InternalError: stack overflow"},
        OutcomeCase{"DeeplyNestedResult",
                    "function main(c) { let o = {}; for (let i = 0; i < 100000; i++) o = {o}; return o; }",
                    "Script execution failed", "Error: nesting deeper than 512 levels"},
        OutcomeCase{"ResultTooLarge", "function main(c) { return {a: 'x'.repeat(10485760)}; }",
                    "Script result exceeds maximum allowed size", nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

// The text ends inside a comment with no line feed, so a call to main joined straight onto it
// would become part of that comment and not run.
TEST_F(ScriptRunnerTest, ScriptWhoseLastLineIsACommentStillRuns) {
  auto out = run("function main(c) { c.done = true; return c; }\n// the end");
  ASSERT_NE(out.config(), nullptr) << *out.error();
  EXPECT_EQ(yaml_text(*out.config()), "done: true\n");
}

// Outside strict mode an assignment to a frozen property is ignored without an error, so the
// second line still logs. Its "true" shows that main receives the very object that the global
// holds, not a copy.
TEST_F(ScriptRunnerTest, ConsoleIsFrozenAndTheConfigIsAGlobal) {
  auto out = run(R"(function main(c) {
  console.log = () => {};
  console.log(__kestrin_config__ === c);
  return c;
})",
                 "a: 1\n");
  ASSERT_NE(out.config(), nullptr) << *out.error();
  EXPECT_EQ(out.logs, (std::vector<ScriptLogEntry>{{"log", "true"}}));
}

// The refusals are thrown as plain strings, not as Error objects, hence the "string:" in front of
// each. The level is looked at before the data. Lone surrogates have no UTF-8 form and are refused
// here, whereas in a returned configuration they are escaped. An exception from the caller's
// toString passes through as it is, and a refused call leaves no entry.
TEST_F(ScriptRunnerTest, LogFunctionRefusesBadCallsWithThrownStrings) {
  auto out = run(R"(function main(c) {
  const caught = [];
  const attempt = (f) => { try { f(); caught.push('none'); } catch (e) { caught.push(typeof e + ':' + e); } };
  attempt(() => __kestrin_log__());
  attempt(() => __kestrin_log__('x'));
  attempt(() => __kestrin_log__('\uD800', 'y'));
  attempt(() => __kestrin_log__('x', '\uDC00'));
  attempt(() => __kestrin_log__({toString() { throw 'from toString'; }}, 'y'));
  return {caught, length: __kestrin_log__.length};
})");
  ASSERT_NE(out.config(), nullptr) << *out.error();
  EXPECT_EQ(yaml_text(*out.config()),
            "caught:\n"
            "- string:Missing level argument\n"
            "- string:Missing data argument\n"
            "- string:Failed to convert level to string\n"
            "- string:Failed to convert data to string\n"
            "- string:from toString\n"
            "length: 2\n");
  EXPECT_TRUE(out.logs.empty());
}

// The entry after the thousandth throws, and the script may catch that and go on. The second
// refusal is not caught and ends the run. The thousand entries already made are still handed back
// with the error.
TEST_F(ScriptRunnerTest, LogCountLimit) {
  auto out = run(R"(function main(c) {
  for (let i = 0; i < 1000; i++) console.debug(i);
  try { console.debug('one more'); } catch (e) { c.refused = e; }
  console.debug('uncaught');
  return c;
})");
  ASSERT_NE(out.error(), nullptr);
  EXPECT_EQ(*out.error(), "Script execution failed");
  ASSERT_EQ(out.logs.size(), 1000u);
  EXPECT_EQ(out.logs.front(), (ScriptLogEntry{"debug", "0"}));
  EXPECT_EQ(out.logs.back(), (ScriptLogEntry{"debug", "999"}));
  EXPECT_EQ(log_lines(), std::vector<std::string>{"ERROR [Config] Script execution error: Maximum number of log "
                                                  "outputs exceeded. Script name: Work"});
}

// The first call uses 2 + 1048573 = 1048575 bytes, and the level "c" brings the total to exactly
// 1048576, which is still accepted. The level "d" would be one byte too many. A refused entry adds
// nothing to the total, so the last call with two empty texts fits and makes the third entry.
TEST_F(ScriptRunnerTest, LogByteLimitCountsLevelsAndOutputs) {
  auto out = run(R"(function main(c) {
  __kestrin_log__('ab', 'x'.repeat(1048576 - 3));
  __kestrin_log__('c', '');
  try { __kestrin_log__('d', ''); } catch (e) { c.refused = e; }
  __kestrin_log__('', '');
  return c;
})");
  ASSERT_NE(out.config(), nullptr) << *out.error();
  EXPECT_EQ(yaml_text(*out.config()), "refused: Maximum output size exceeded\n");
  ASSERT_EQ(out.logs.size(), 3u);
  EXPECT_EQ(out.logs[1], (ScriptLogEntry{"c", ""}));
}

TEST_F(ScriptRunnerTest, NameArrivesUnchangedAndCannotLeaveTheLiteral) {
  // The separators U+2028 and U+2029 are written in pieces because a hex escape takes in every hex
  // digit that follows: "\xA8ara" in one piece would read the first a as part of the number.
  const std::vector<std::string> names = {"Work",
                                          "it's",
                                          "back\\slash",
                                          "line\nfeed",
                                          "carriage\rreturn",
                                          "quote\"",
                                          "\"); globalThis.x = 1; (\"",
                                          "sep\xE2\x80\xA8"
                                          "ara\xE2\x80\xA9"
                                          "tors",
                                          "tab\tand\x01control",
                                          "中文 🚀"};
  for (const auto& name : names) {
    // One of the names would set globalThis.x if its quote could close the literal, so leaked has
    // to stay "undefined" for every name.
    auto out = run("function main(c, name) { return {name, leaked: typeof globalThis.x}; }", "{}", name);
    ASSERT_NE(out.config(), nullptr) << *out.error();
    const auto* got = out.config()->find("name");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->as_str(), name);
    EXPECT_EQ(out.config()->find("leaked")->as_str(), "undefined");
  }
}

TEST_F(ScriptRunnerTest, NameLengthIsLimitedBeforeAndAfterEscaping) {
  const char* script = "function main(c, name) { return {length: name.length}; }";
  struct Case {
    char changed;
    bool accepted;
  };
  // Only backslash, single quote, line feed and carriage return grow when
  // escaped; a double quote, a tab or a control byte stays one byte.
  const Case cases[] = {{'n', true},   {'"', true},   {'\t', true},  {'\x01', true},
                        {'\'', false}, {'\\', false}, {'\n', false}, {'\r', false}};
  for (const auto& c : cases) {
    std::string name(1024, 'n');
    // The name keeps its 1024 bytes, the most that is allowed. A character that needs a backslash
    // makes the escaped form 1025 bytes long, and the name is refused.
    name[10] = c.changed;
    auto out = run(script, "{}", name);
    if (c.accepted) {
      ASSERT_NE(out.config(), nullptr) << int(c.changed) << ": " << *out.error();
      EXPECT_EQ(out.config()->find("length")->to_i64(), std::optional<std::int64_t>(1024)) << int(c.changed);
    } else {
      ASSERT_NE(out.error(), nullptr) << int(c.changed);
      EXPECT_EQ(*out.error(), "Name parameter too long") << int(c.changed);
    }
  }
  // Refused for its plain length, without a character that needs escaping. As the next line shows,
  // names that are too long are not logged.
  EXPECT_EQ(*run(script, "{}", std::string(1025, 'n')).error(), "Name parameter too long");
  EXPECT_TRUE(log_lines().empty());
}

// The engine's own heap limit ends in its InternalError, while the wider memory limit stops a
// script with a text of its own. Adding keep.length makes each string a new one, and the array
// keeps them all alive.
TEST_F(ScriptRunnerTest, EngineHeapIsLimited) {
  ScriptLimits limits;
  limits.heap_bytes = 64u * 1024 * 1024;
  auto out = run("function main(c) { const keep = []; for (;;) keep.push('x'.repeat(1 << 20) + keep.length); }", "{}",
                 "Work", limits);
  ASSERT_NE(out.error(), nullptr);
  EXPECT_EQ(*out.error(), "Script execution failed");
  EXPECT_EQ(log_lines(),
            std::vector<std::string>{"ERROR [Config] Script execution error: InternalError: out of memory. "
                                     "Script name: Work"});
  // The next run on the same thread starts with a clean heap.
  EXPECT_NE(run("function main(c) { return c; }").config(), nullptr);
}

// The limits of a run that only its wall time ends.
ScriptLimits timed(std::chrono::milliseconds wall_time) {
  ScriptLimits limits;
  limits.wall_time = wall_time;
  limits.loop_iterations = std::numeric_limits<std::uint64_t>::max();
  return limits;
}

TEST_F(ScriptRunnerTest, WallTimeStopsARunThatDoesNotEnd) {
  ScriptLimits limits = timed(std::chrono::milliseconds(200));
  // The limit has to hold inside main and also for top-level code, which runs before main could be
  // called.
  for (const char* script : {"function main(c) { for (;;) {} }", "while (true) {}"}) {
    auto out = run(script, "{}", "Work", limits);
    ASSERT_NE(out.error(), nullptr);
    EXPECT_EQ(*out.error(), "Script execution failed");
    EXPECT_EQ(log_lines(), std::vector<std::string>{"ERROR [Config] Script execution error: script stopped after "
                                                    "running for 200ms. Script name: Work"});
  }
  EXPECT_NE(run("function main(c) { return c; }").config(), nullptr);
}

class ScriptTaskTest : public ScriptRunnerTest {
 protected:
  // Takes the path of real callers: the script is handed to the runtime, and the test's thread
  // waits in block_on for the output.
  ScriptRunOutput run_async(std::string script, std::string_view config, ScriptLimits limits = {}) {
    return runtime_.handle().block_on(run_script(std::move(script), tree_of(config), "Work", limits));
  }

  // Built anew for each test, so a thread that is still busy with an abandoned script cannot
  // disturb the next test.
  runtime::Runtime runtime_ = std::move(*runtime::Runtime::build());
};

TEST_F(ScriptTaskTest, RunsOnABlockingThread) {
  auto out = run_async("function main(c) { c.port = 7890; return c; }", "mode: rule\n");
  ASSERT_NE(out.config(), nullptr) << *out.error();
  EXPECT_EQ(yaml_text(*out.config()), "mode: rule\nport: 7890\n");
}

// The same limit as in WallTimeStopsARunThatDoesNotEnd, but here the waiting side gives up and
// reports its own text. What the script had logged by then is lost with the abandoned run, so
// "started" does not appear.
TEST_F(ScriptTaskTest, EndlessScriptTimesOut) {
  ScriptLimits limits = timed(std::chrono::milliseconds(200));
  auto out = run_async("function main(c) { console.log('started'); for (;;) {} }", "{}", limits);
  ASSERT_NE(out.error(), nullptr);
  EXPECT_EQ(*out.error(), "script execution timed out after 200ms");
  EXPECT_TRUE(out.logs.empty());
  // The abandoned run has been stopped: its thread takes the next script.
  auto next = run_async("function main(c) { return c; }", "a: 1\n");
  EXPECT_NE(next.config(), nullptr);
}

// The engine's stack check holds on the runtime's blocking threads too.
TEST_F(ScriptTaskTest, EndlessRecursionFailsOnABlockingThread) {
  // The stack runs out long before a minute, however loaded the machine.
  ScriptLimits limits;
  limits.wall_time = std::chrono::minutes(1);
  // The addition after the inner call is still to be done when that call starts, so each level has
  // to keep its frame until the stack is used up.
  auto out = run_async("function main(c) { const down = (n) => down(n + 1) + 1; return {n: down(0)}; }", "{}", limits);
  ASSERT_NE(out.error(), nullptr);
  EXPECT_EQ(*out.error(), "Script execution failed");
  EXPECT_EQ(log_lines(), std::vector<std::string>{"ERROR [Config] Script execution error: InternalError: stack "
                                                  "overflow. Script name: Work"});
}

// Whole seconds are written as such, while the 200 ms of the tests above stay in milliseconds.
TEST_F(ScriptTaskTest, TimeOutTextOfTheDefaultLimit) { EXPECT_EQ(limit_text(ScriptLimits{}.wall_time), "5s"); }

TEST_F(ScriptTaskTest, ConfigurationSizeIsLimitedOnTheWayIn) {
  // "k" + the quoted string + 4 for the entry.
  std::string at_limit = "k: " + std::string(kMaxConfigSize - 7, 'v') + "\n";
  ASSERT_EQ(estimate_json_size(tree_of(at_limit)), kMaxConfigSize);
  auto accepted = run_async("function main(c) { return {size: c.k.length}; }", at_limit);
  ASSERT_NE(accepted.config(), nullptr) << *accepted.error();
  EXPECT_EQ(yaml_text(*accepted.config()), "size: 10485753\n");

  // One more small entry goes over the limit. The empty log shows that the script was not started.
  auto refused = run_async("function main(c) { console.log('ran'); return c; }", at_limit + "x: 1\n");
  ASSERT_NE(refused.error(), nullptr);
  EXPECT_EQ(*refused.error(), "Configuration size exceeds maximum allowed size");
  EXPECT_TRUE(refused.logs.empty());
}

// Each script adds 1 to a global that starts at 0, so seen has to be 1 in all six results; a
// global shared between runs would give a higher number. All the tasks are spawned before the
// first one is joined, which lets them overlap.
TEST_F(ScriptTaskTest, ConcurrentRunsShareNothing) {
  std::vector<runtime::TaskHandle<ScriptRunOutput>> runs;
  for (int i = 0; i < 6; ++i) {
    std::string script =
        "globalThis.seen = globalThis.seen || 0; function main(c) { seen += 1; c.seen = seen; c.id = " +
        std::to_string(i) + "; return c; }";
    runs.push_back(runtime_.handle().spawn_owned(run_script(std::move(script), tree_of("{}"), "Work")));
  }
  for (int i = 0; i < 6; ++i) {
    auto out = runtime_.handle().block_on(runs[std::size_t(i)].join());
    // The join has a result of its own, separate from the script's: it has to be checked before
    // the output inside it is read.
    QN_ASSERT_OK(out);
    ASSERT_NE(out->config(), nullptr) << *out->error();
    EXPECT_EQ(yaml_text(*out->config()), "id: " + std::to_string(i) + "\nseen: 1\n");
  }
}

}  // namespace
}  // namespace profile_script
