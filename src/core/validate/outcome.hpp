#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "error/result.hpp"

namespace validate {

// Why a configuration was refused, in the order of its stored codes.
enum class ValidationErrorKind : std::uint8_t {
  FileMissing,
  FileRead,
  YamlSyntax,
  YamlMapping,
  ScriptSyntax,
  ScriptMissingMain,
  CoreRejected,
  ProcessTerminated,
  Timeout,
};

enum class ValidationSkipReason : std::uint8_t { Exiting, Debounced };

// "fileMissing", "yamlSyntax", ...
std::string_view json_name(ValidationErrorKind kind);
// "exiting", "debounced"
std::string_view json_name(ValidationSkipReason reason);

// The result of every configuration check. A refusal in normal use is an
// outcome, not an error.
class ValidationOutcome {
 public:
  struct Valid {};
  struct Invalid {
    ValidationErrorKind kind;
    std::string message;
  };
  struct Skipped {
    ValidationSkipReason reason;
  };
  struct Busy {};
  using Variant = std::variant<Valid, Invalid, Skipped, Busy>;

  static ValidationOutcome valid() { return ValidationOutcome(Valid{}); }
  // The kind comes from classify_error_text of the message.
  static ValidationOutcome invalid(std::string message);
  static ValidationOutcome invalid_from_text(std::string_view message);
  static ValidationOutcome invalid_with_kind(ValidationErrorKind kind, std::string message) {
    return ValidationOutcome(Invalid{kind, std::move(message)});
  }
  static ValidationOutcome skipped(ValidationSkipReason reason) { return ValidationOutcome(Skipped{reason}); }
  static ValidationOutcome busy() { return ValidationOutcome(Busy{}); }

  bool is_valid() const { return std::holds_alternative<Valid>(value_); }
  const Invalid* invalid_value() const { return std::get_if<Invalid>(&value_); }
  const Skipped* skipped_value() const { return std::get_if<Skipped>(&value_); }
  bool is_busy() const { return std::holds_alternative<Busy>(value_); }
  const Variant& value() const { return value_; }

  // The text of logs, notices and command failures.
  std::string text() const;
  // {"status":"invalid","kind":...,"message":...} and the three other shapes.
  Result<std::string> to_json_string() const;

  bool operator==(const ValidationOutcome& other) const;

 private:
  explicit ValidationOutcome(Variant value) : value_(std::move(value)) {}
  Variant value_;
};

// "application is exiting", "debounced"
std::string_view text(ValidationSkipReason reason);

// The kind an error text speaks of; CoreRejected when it names none.
ValidationErrorKind classify_error_text(std::string_view text);

// The message of a check process that exited with a code but said nothing.
std::string exit_code_message(std::int32_t code);

// The message of a check process that ended without an exit code.
inline constexpr std::string_view kTerminatedText =
    "验证进程被终止，请检查是否有安全软件阻止了内核运行，或电脑 CPU/运行环境是否支持该内核程序。";

Error build_command_error(std::string_view core, std::string_view cause);
Error run_command_error(std::string_view core, std::string_view config, std::string_view data_dir,
                        std::string_view cause);

}  // namespace validate
