/*
 * Pins how validation outcomes are classified, serialised and worded. Error text is turned into a
 * kind by the first matching rule, and that kind decides the JSON name the front end receives, so
 * the order of the rules and the numbering of the enum are both part of what is tested. The texts
 * are compared exactly, including the Chinese ones.
 */
#include "core/validate/outcome.hpp"
#include "error/testing/result_assertions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace validate {
namespace {

using Kind = ValidationErrorKind;

struct ClassifyCase {
  std::string text;
  Kind kind;
};

TEST(ClassifyErrorTextTest, FirstMatchingRowDecides) {
  // The rows show that case is ignored and that order matters: "failed to read: timeout" fits both
  // the read and the timeout rule, and the read rule wins. Likewise a YAML syntax error about
  // mapping values is YamlMapping, not YamlSyntax. Text that fits no rule, such as "request timed
  // out", ends as CoreRejected.
  const std::vector<ClassifyCase> cases{
      {"", Kind::CoreRejected},
      {"FILE NOT FOUND: /x.yaml", Kind::FileMissing},
      {"Failed To READ the file", Kind::FileRead},
      {"无法读取文件", Kind::FileRead},
      {"failed to read: timeout", Kind::FileRead},
      {"Script must contain a main function", Kind::ScriptMissingMain},
      {std::string("Script must contain a main function").substr(0, 34), Kind::CoreRejected},
      {"Script syntax error: x", Kind::ScriptSyntax},
      {"YAML syntax error: mapping values are not allowed in this context", Kind::YamlMapping},
      {"failed to apply merge", Kind::YamlMapping},
      {"YAML syntax error: did not find expected key", Kind::YamlSyntax},
      {"request Timeout", Kind::Timeout},
      {"请求超时", Kind::Timeout},
      {"request timed out", Kind::CoreRejected},
      {"process terminated", Kind::ProcessTerminated},
      {std::string(kTerminatedText), Kind::ProcessTerminated},
      {exit_code_message(1), Kind::CoreRejected},
      {"proxy group[0]: 'name' missing", Kind::CoreRejected},
  };
  for (const auto& [text, kind] : cases) {
    EXPECT_EQ(classify_error_text(text), kind) << text;
  }
}

TEST(ValidationOutcomeTest, InvalidTakesItsKindFromTheMessage) {
  // No kind is passed, so invalid has to run the message through the same classification and still
  // keep the message unchanged.
  ValidationOutcome outcome = ValidationOutcome::invalid("File not found: /a.yaml");
  ASSERT_NE(outcome.invalid_value(), nullptr);
  EXPECT_EQ(outcome.invalid_value()->kind, Kind::FileMissing);
  EXPECT_EQ(outcome.invalid_value()->message, "File not found: /a.yaml");
}

TEST(ValidationOutcomeTest, JsonAndTextForms) {
  // Each row holds an outcome, its JSON and its plain text. The last one is given its kind
  // outright and has a quote, a backslash and a newline in its message: the JSON escapes them, the
  // plain text returns them as they are.
  const std::vector<std::tuple<ValidationOutcome, std::string, std::string>> cases{
      {ValidationOutcome::valid(), R"({"status":"valid"})", "configuration is valid"},
      {ValidationOutcome::busy(), R"({"status":"busy"})", "Configuration validation is already running"},
      {ValidationOutcome::skipped(ValidationSkipReason::Debounced), R"({"status":"skipped","reason":"debounced"})",
       "Configuration validation skipped: debounced"},
      {ValidationOutcome::skipped(ValidationSkipReason::Exiting), R"({"status":"skipped","reason":"exiting"})",
       "Configuration validation skipped: application is exiting"},
      {ValidationOutcome::invalid_with_kind(Kind::ProcessTerminated, "a \"quoted\"\\ line\nnext"),
       R"({"status":"invalid","kind":"processTerminated","message":"a \"quoted\"\\ line\nnext"})",
       "a \"quoted\"\\ line\nnext"},
  };
  for (const auto& [outcome, json, text] : cases) {
    auto written = outcome.to_json_string();
    QN_ASSERT_OK(written);
    EXPECT_EQ(*written, json);
    EXPECT_EQ(outcome.text(), text);
  }
}

TEST(ValidationOutcomeTest, EveryKindHasItsJsonName) {
  const std::vector<std::string> names{"fileMissing",  "fileRead",          "yamlSyntax",
                                       "yamlMapping",  "scriptSyntax",      "scriptMissingMain",
                                       "coreRejected", "processTerminated", "timeout"};
  for (std::size_t code = 0; code < names.size(); ++code) {
    // The position in the list is the number of the enumerator, so names[7] belongs to
    // ProcessTerminated. Inserting a kind in the middle shifts the later ones and fails here.
    EXPECT_EQ(json_name(static_cast<Kind>(code)), names[code]);
  }
}

TEST(ValidationOutcomeTest, LongMessagesAreNeverShortened) {
  std::string message(5000, 'x');
  auto written = ValidationOutcome::invalid(message).to_json_string();
  QN_ASSERT_OK(written);
  // The 5000 characters must turn up as one unbroken run; a cut or an inserted ellipsis would
  // break the match.
  EXPECT_NE(written->find(message), std::string::npos);
}

TEST(ValidationErrorTextsTest, FixedTexts) {
  EXPECT_EQ(exit_code_message(-3), "验证进程异常退出，退出码: -3");
  // size counts bytes, not characters, so a reworded text of another length fails even if it looks
  // equally long.
  EXPECT_EQ(kTerminatedText.size(), 134u);
  EXPECT_EQ(build_command_error("kestrin-mihomo", "no such file").message(),
            "failed to build validation command for core kestrin-mihomo: no such file");
  EXPECT_EQ(run_command_error("kestrin-mihomo", "/h/c.yaml", "/h", "denied").message(),
            "failed to run validation core kestrin-mihomo for config /h/c.yaml in data directory /h: denied");
}

}  // namespace
}  // namespace validate
