/*
 * Runs validate_config_file on files written into a temporary home, with a script in the core's
 * place that adds a line to runs.txt when it is started. Tests therefore see two things, the
 * outcome and, from the number of lines, whether the check got as far as the core. Counts add up
 * within a test, so the expected number is the total so far.
 */
#include "core/validate/file_check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/notify/testing/event_recorder.hpp"
#include "core/validate/notify_outcome.hpp"
#include "core/validate/tests/core_test_support.hpp"
#include "error/testing/result_assertions.hpp"

namespace validate {
namespace {

using ::testing::HasSubstr;

class FileCheckTest : public validate_testing::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The script ends with the status of echo, so this core accepts what it is given; an invalid
    // outcome has to come from the checks made before the core.
    use_script_core("echo run >> '" + (root / "runs.txt").string() + "'");
  }
  ValidationOutcome check(const std::string& name, const std::string& text, bool merge = false) {
    std::string path = (home / name).string();
    write_file(path, text);
    return check_path(path, merge);
  }
  ValidationOutcome check_path(const std::string& path, bool merge = false) {
    // The lambda captures path and merge by reference, which holds because run hands back the
    // outcome after the coroutine has ended.
    auto outcome = run(
        [&]() -> runtime::Task<Result<ValidationOutcome>> { co_return co_await validate_config_file(path, merge); });
    QN_EXPECT_OK(outcome);
    return *outcome;
  }
  // One newline stands for one start of the core. Before the first start runs.txt does not exist,
  // and the count has to come out as 0.
  std::size_t core_runs() const {
    std::string text = read_file(root / "runs.txt");
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
  // An outcome that is not invalid also gives CoreRejected, so this helper cannot prove a
  // rejection by the core; the tests compare it with other kinds.
  static ValidationErrorKind kind_of(const ValidationOutcome& outcome) {
    return outcome.invalid_value() ? outcome.invalid_value()->kind : ValidationErrorKind::CoreRejected;
  }
};

TEST_F(FileCheckTest, MissingFileIsFileMissingForEveryKind) {
  std::string path = (home / "gone.yaml").string();
  for (bool merge : {false, true}) {
    EXPECT_EQ(check_path(path, merge),
              ValidationOutcome::invalid_with_kind(ValidationErrorKind::FileMissing, "File not found: " + path));
  }
  EXPECT_EQ(core_runs(), 0u);
}

TEST_F(FileCheckTest, MergeFilesGetOnlyTheSyntaxCheck) {
  // A lone word is valid YAML but not a mapping. It passes as a merge file, while the unclosed
  // bracket in the next check is a syntax error.
  EXPECT_TRUE(check("m.yaml", "word\n", true).is_valid());
  ValidationOutcome broken = check("m.yaml", "rules: [a, b\n", true);
  ASSERT_NE(broken.invalid_value(), nullptr);
  EXPECT_EQ(broken.invalid_value()->kind, ValidationErrorKind::YamlSyntax);
  EXPECT_THAT(broken.invalid_value()->message, ::testing::StartsWith("YAML syntax error: "));
  EXPECT_EQ(core_runs(), 0u);
}

TEST_F(FileCheckTest, KindComesFromTheExtensionInAnyCase) {
  EXPECT_TRUE(check("a.YML", "mode: rule\n").is_valid());
  EXPECT_EQ(core_runs(), 1u);
  EXPECT_TRUE(check("s.JS", "function main(config) { return config; }\n").is_valid());
  EXPECT_EQ(kind_of(check("s.js", "const x = 1;\n")), ValidationErrorKind::ScriptMissingMain);
  // The script is executed, not just parsed: a throw at the top level is reported as ScriptSyntax,
  // before a missing main is considered.
  EXPECT_EQ(kind_of(check("s.js", "throw new Error('top');\n")), ValidationErrorKind::ScriptSyntax);
  EXPECT_TRUE(check("s.js", "var main = function (c) { return c; };\n").is_valid());
  // Still 1 from the YAML file above: scripts are judged without starting the core.
  EXPECT_EQ(core_runs(), 1u);
}

TEST_F(FileCheckTest, UnknownExtensionIsDecidedByTheContent) {
  EXPECT_TRUE(check("p.txt", "key: value\n").is_valid());
  EXPECT_EQ(core_runs(), 1u);
  EXPECT_EQ(kind_of(check("p.txt", "const x = 1;\n")), ValidationErrorKind::ScriptMissingMain);
  // A lone word counts as YAML here, so it goes on to the core and raises the count to 2.
  EXPECT_TRUE(check("p.txt", "word\n").is_valid());
  EXPECT_EQ(core_runs(), 2u);
  EXPECT_TRUE(check("p.txt", "// note\nkey: value\n").is_valid());
  EXPECT_EQ(core_runs(), 3u);
  // The script wins although its text holds "a: b" and starts with the same comment as the YAML
  // case above; the count stays at 3.
  EXPECT_TRUE(check("p.txt", "// note\nfunction main(c) { return c; }\nconst k = 'a: b';\n").is_valid());
  EXPECT_EQ(core_runs(), 3u);
}

TEST_F(FileCheckTest, NoticeCodesFollowTheKindOfFile) {
  using cmd::validate::FileKind;
  using cmd::validate::notice_status;
  // The same kind of error gets its code from the kind of file, while a timeout falls back to the
  // general code and a terminated process has a code of its own.
  EXPECT_EQ(notice_status(ValidationErrorKind::YamlSyntax, FileKind::Merge), "config_validate::merge_syntax_error");
  EXPECT_EQ(notice_status(ValidationErrorKind::YamlMapping, FileKind::Yaml), "config_validate::yaml_mapping_error");
  EXPECT_EQ(notice_status(ValidationErrorKind::FileRead, FileKind::Script), "config_validate::script_error");
  EXPECT_EQ(notice_status(ValidationErrorKind::Timeout, FileKind::Yaml), "config_validate::error");
  EXPECT_EQ(notice_status(ValidationErrorKind::ProcessTerminated, FileKind::Merge),
            "config_validate::process_terminated");

  handle::testing::EventRecorder events;
  cmd::validate::notify_outcome(ValidationOutcome::valid(), FileKind::Yaml, "运行时配置");
  cmd::validate::notify_outcome(ValidationOutcome::skipped(ValidationSkipReason::Debounced), FileKind::Yaml,
                                "运行时配置");
  // Two outcomes were announced but one event is awaited; the skip must also leave its text in the
  // log, after the label.
  EXPECT_EQ(events.wait_for(1), std::vector<std::string>{"kestrin://notice-message"});
  EXPECT_THAT(log_lines(), ::testing::Contains(
                               HasSubstr("[Config] 运行时配置 验证跳过: Configuration validation skipped: debounced")));
}

}  // namespace
}  // namespace validate
