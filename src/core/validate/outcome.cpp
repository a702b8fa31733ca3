/*
 * Implements the outcome value shared by the checks: its creation, its texts, its JSON form and
 * its comparison. A message given to invalid() passes through classify_error_text, which lowers it
 * and walks a table of fragments to find the error kind. The message builders at the end supply
 * fixed wordings. Changing a message or a table row can therefore change the kind, and with it the
 * notice shown to the user.
 */
#include "core/validate/outcome.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "json/writer.hpp"
#include "text/ascii.hpp"

namespace validate {
namespace {

// Fragments have to be in lower case, since the text is lowered before the comparison. A row with
// fewer than three leaves the other slots as empty views.
struct ClassifierRow {
  std::array<std::string_view, 3> fragments;
  ValidationErrorKind kind;
};

// First row with a fragment in the text decides; the order matters (a YAML
// error naming mapping values is a mapping error, not a syntax error).
constexpr std::array<ClassifierRow, 8> kClassifier{{
    {{"file not found"}, ValidationErrorKind::FileMissing},
    {{"failed to read", "无法读取"}, ValidationErrorKind::FileRead},
    {{"script must contain a main function"}, ValidationErrorKind::ScriptMissingMain},
    {{"script syntax error"}, ValidationErrorKind::ScriptSyntax},
    {{"mapping values are not allowed", "failed to transform to yaml mapping", "failed to apply merge"},
     ValidationErrorKind::YamlMapping},
    {{"yaml syntax error", "did not find expected key"}, ValidationErrorKind::YamlSyntax},
    {{"timeout", "超时"}, ValidationErrorKind::Timeout},
    {{"terminated", "被终止"}, ValidationErrorKind::ProcessTerminated},
}};

// Empty slots have to be skipped: find of an empty view succeeds in every text, so the first row
// would otherwise match everything.
bool matches(std::string_view text, const ClassifierRow& row) {
  for (std::string_view fragment : row.fragments) {
    if (!fragment.empty() && text.find(fragment) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

// The enum value is the index, so this list has to keep the enum's order and length: YamlMapping
// is 3 and gives "yamlMapping".
std::string_view json_name(ValidationErrorKind kind) {
  constexpr std::array<std::string_view, 9> kNames{"fileMissing",  "fileRead",          "yamlSyntax",
                                                   "yamlMapping",  "scriptSyntax",      "scriptMissingMain",
                                                   "coreRejected", "processTerminated", "timeout"};
  return kNames[static_cast<std::size_t>(kind)];
}

std::string_view json_name(ValidationSkipReason reason) {
  return reason == ValidationSkipReason::Exiting ? "exiting" : "debounced";
}

std::string_view text(ValidationSkipReason reason) {
  return reason == ValidationSkipReason::Exiting ? "application is exiting" : "debounced";
}

ValidationOutcome ValidationOutcome::invalid(std::string message) {
  // Classified before the next line moves the message away.
  ValidationErrorKind kind = classify_error_text(message);
  return ValidationOutcome(Invalid{kind, std::move(message)});
}

ValidationOutcome ValidationOutcome::invalid_from_text(std::string_view message) {
  return invalid(std::string(message));
}

std::string ValidationOutcome::text() const {
  if (is_valid()) return "configuration is valid";
  if (const Invalid* refused = invalid_value()) return refused->message;
  if (const Skipped* skip = skipped_value()) {
    // The qualified name is needed because the member text() hides the free function of that name
    // here.
    return fmt::format("Configuration validation skipped: {}", validate::text(skip->reason));
  }
  return "Configuration validation is already running";
}

// The variant's fields are written beside "status", not in a nested object. These key and value
// texts have to stay in step with the declarations in declared_types.cpp.
Result<std::string> ValidationOutcome::to_json_string() const {
  std::string out;
  json::Writer writer(out);
  writer.begin_object();
  writer.key("status");
  if (is_valid()) {
    writer.string("valid");
  } else if (const Invalid* refused = invalid_value()) {
    writer.string("invalid");
    writer.key("kind");
    writer.string(json_name(refused->kind));
    writer.key("message");
    writer.string(refused->message);
  } else if (const Skipped* skip = skipped_value()) {
    writer.string("skipped");
    writer.key("reason");
    writer.string(json_name(skip->reason));
  } else {
    writer.string("busy");
  }
  writer.end_object();
  return out;
}

// Comparing the index first makes the later dereferences of other's pointers valid, as both sides
// then hold the same alternative. Valid and Busy have no fields, so an equal index is enough for
// them.
bool ValidationOutcome::operator==(const ValidationOutcome& other) const {
  if (value_.index() != other.value_.index()) return false;
  if (const Invalid* a = invalid_value()) {
    const Invalid* b = other.invalid_value();
    return a->kind == b->kind && a->message == b->message;
  }
  if (const Skipped* a = skipped_value()) return a->reason == other.skipped_value()->reason;
  return true;
}

// "Failed to read file: x" is lowered, misses the first row and matches the second, giving
// FileRead. Lowering touches only ASCII letters, so the Chinese fragments compare unchanged. An
// earlier row wins when several match: "Script syntax error: terminated" is ScriptSyntax.
ValidationErrorKind classify_error_text(std::string_view text) {
  std::string lowered = text::lower_ascii(text);
  for (const ClassifierRow& row : kClassifier) {
    if (matches(lowered, row)) return row.kind;
  }
  return ValidationErrorKind::CoreRejected;
}

// The wording matches no classifier row, so passing it to invalid() gives CoreRejected.
std::string exit_code_message(std::int32_t code) { return fmt::format("验证进程异常退出，退出码: {}", code); }

Error build_command_error(std::string_view core, std::string_view cause) {
  return Error(fmt::format("failed to build validation command for core {}: {}", core, cause));
}

Error run_command_error(std::string_view core, std::string_view config, std::string_view data_dir,
                        std::string_view cause) {
  return Error(fmt::format("failed to run validation core {} for config {} in data directory {}: {}", core, config,
                           data_dir, cause));
}

}  // namespace validate
