/*
 * Compares whole check_script outcomes, so a changed error text fails as surely as a changed kind
 * of result. The table covers scripts that end by themselves: they run at the top level, and main
 * is looked up but not called. The limit tests then put one stop at a time in charge by setting
 * the other out of reach, and the last test shows that globals do not pass from one check to the
 * next.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "profile_script/check.hpp"

namespace profile_script {

// GoogleTest finds these by argument-dependent lookup, which does not look into the unnamed
// namespace below; they have to stand beside the types they print.
void PrintTo(const ScriptCheckError& e, std::ostream* os) { *os << "error: " << e.error; }
void PrintTo(const ScriptCheckCompleted& c, std::ostream* os) { *os << "completed, main missing: " << c.main_missing; }

namespace {

struct CheckCase {
  const char* label;
  const char* script;
  ScriptCheckOutcome outcome;
  friend void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.label; }
};

class ScriptCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ScriptCheckTest, Outcome) {
  const auto& c = GetParam();
  EXPECT_EQ(check_script(c.script), c.outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptCheckTest,
    ::testing::Values(
        CheckCase{"DeclaredMain", "function main(config, profileName) { return config; }", ScriptCheckCompleted{false}},
        CheckCase{"ArrowMain", "const main = (config) => config;", ScriptCheckCompleted{false}},
        CheckCase{"MainIsANumber", "var main = 1;", ScriptCheckCompleted{true}},
        CheckCase{"NoMain", "const other = 1;", ScriptCheckCompleted{true}},
        CheckCase{"SilentConsole", "console.log('x'); console.table(1, 2, 3); function main(c) { return c; }",
                  ScriptCheckCompleted{false}},
        CheckCase{"MainIsNotCalled", "function main(c) { throw new Error('never'); }", ScriptCheckCompleted{false}},
        CheckCase{"SyntaxError", "function main(config {\n  return config;\n}",
                  ScriptCheckError{"SyntaxError: expecting ',' (line 1)"}},
        CheckCase{"SyntaxErrorOnALaterLine", "function main(config) {\n  return config;\n}}",
                  ScriptCheckError{"SyntaxError: unexpected token in expression: '}' (line 3)"}},
        CheckCase{"TopLevelThrow", "throw new TypeError('no');", ScriptCheckError{"TypeError: no"}},
        CheckCase{"NoConfigGlobal", "const c = __kestrin_config__; function main() {}",
                  ScriptCheckError{"ReferenceError: '__kestrin_config__' is not defined"}},
        CheckCase{"NoLogFunction", "__kestrin_log__('a', 'b'); function main() {}",
                  ScriptCheckError{"ReferenceError: '__kestrin_log__' is not defined"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ScriptCheckLimitTest, TopLevelCodeThatDoesNotEndIsStopped) {
  ScriptLimits timed;
  timed.wall_time = std::chrono::milliseconds(100);
  timed.loop_iterations = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(check_script("for (;;) {}", timed),
            ScriptCheckOutcome(ScriptCheckError{"script stopped after running for 100ms"}));
  ScriptLimits counted;
  counted.wall_time = std::chrono::minutes(10);
  // The script's own catch must not swallow the stop. If it did, the code after it would define
  // main and the check would complete.
  EXPECT_EQ(check_script("try { for (;;) {} } catch (e) {} function main() {}", counted),
            ScriptCheckOutcome(ScriptCheckError{"script stopped after 10000000 loop iterations"}));
  EXPECT_EQ(check_script("function main() {}"), ScriptCheckOutcome(ScriptCheckCompleted{false}));
}

TEST(ScriptCheckLimitTest, ChecksShareNothing) {
  EXPECT_EQ(check_script("function main() {}"), ScriptCheckOutcome(ScriptCheckCompleted{false}));
  // A bare main would evaluate without error if the function declared by the check before it were
  // still there.
  EXPECT_EQ(check_script("main"), ScriptCheckOutcome(ScriptCheckError{"ReferenceError: 'main' is not defined"}));
}

}  // namespace
}  // namespace profile_script
