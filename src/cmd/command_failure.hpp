#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/notify/failed_operation.hpp"
#include "core/validate/outcome.hpp"
#include "error/result.hpp"
#include "record/record.hpp"

namespace cmd {

// The structured failure a command answers with: an optional stable code,
// the diagnostic detail and an optional system-proxy operation that none of
// the constructors here sets. Serialized as {"code"?, "detail", "operation"?}.
//
//   return CommandFailure::from_error_coded(error, "CORE_RESTART_FAILED");
//   // a SysproxyFailure anywhere in `error` gives its SYSPROXY code instead
struct CommandFailure {
  std::optional<std::string> code;
  std::string detail;
  std::optional<notification::FailedOperation> operation;

  static const record::Table<CommandFailure>& record_table();
  bool operator==(const CommandFailure&) const = default;

  // Coded: the code is copied unchanged.
  static CommandFailure coded_fmt(std::string_view code, std::string detail);
  static CommandFailure coded_display(std::string_view code, std::string_view message);
  static CommandFailure coded_general_error(std::string_view code, const Error& error);  // short text
  static CommandFailure coded_string(std::string_view code, std::string detail);
  static CommandFailure coded_str(std::string_view code, std::string_view detail);
  static CommandFailure coded_validation(std::string_view code, const validate::ValidationOutcome& outcome);

  // Uncoded: the error's display text (a general error's short text).
  static CommandFailure from_general_error(const Error& error);
  static CommandFailure from_display(std::string text);
  static CommandFailure from_fmt(std::string text);

  // Classification: the SYSPROXY code of a SysproxyFailure anywhere in the
  // chain, else the default code (or none); the detail is the full text.
  static CommandFailure from_error(const Error& error);
  static CommandFailure from_error_coded(const Error& error, std::string_view default_code);
};

// "configuration is valid", the invalid message, "Configuration validation
// skipped: debounced", "Configuration validation is already running".
std::string validation_text(const validate::ValidationOutcome& outcome);

// A success passes through; a failure becomes coded_fmt(code, full text).
template <class T>
std::optional<CommandFailure> coded_failure_of(const Result<T>& result, std::string_view code) {
  if (result.ok()) return std::nullopt;
  return CommandFailure::coded_fmt(code, result.error().chain());
}

}  // namespace cmd
