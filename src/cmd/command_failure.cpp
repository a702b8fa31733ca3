#include "cmd/command_failure.hpp"

#include <utility>

#include "core/proxy_control/sysproxy_failure.hpp"

namespace cmd {
namespace {

CommandFailure failure(std::optional<std::string> code, std::string detail) {
  return CommandFailure{std::move(code), std::move(detail), std::nullopt};
}

std::string_view skip_reason_text(validate::ValidationSkipReason reason) {
  return reason == validate::ValidationSkipReason::Exiting ? "application is exiting" : "debounced";
}

}  // namespace

const record::Table<CommandFailure>& CommandFailure::record_table() {
  using T = CommandFailure;
  using record::field;
  using record::Write;
  static const record::Table<T> table{
      {.name = "CommandFailure",
       .module_path = "app_lib::cmd",
       .doc = {" Structured command failure returned to the frontend."}},
      {field<&T::code>("code", {.write = Write::OmitAbsent, .doc = " Stable frontend identifier, when classified."}),
       field<&T::detail>("detail", {.doc = " Human-readable diagnostic detail."}),
       field<&T::operation>("operation",
                            {.write = Write::OmitAbsent, .doc = " Requested operation when known by the command."})}};
  return table;
}

CommandFailure CommandFailure::coded_fmt(std::string_view code, std::string detail) {
  return failure(std::string(code), std::move(detail));
}
CommandFailure CommandFailure::coded_display(std::string_view code, std::string_view message) {
  return failure(std::string(code), std::string(message));
}
CommandFailure CommandFailure::coded_general_error(std::string_view code, const Error& error) {
  return failure(std::string(code), error.message());
}
CommandFailure CommandFailure::coded_string(std::string_view code, std::string detail) {
  return failure(std::string(code), std::move(detail));
}
CommandFailure CommandFailure::coded_str(std::string_view code, std::string_view detail) {
  return failure(std::string(code), std::string(detail));
}
CommandFailure CommandFailure::coded_validation(std::string_view code, const validate::ValidationOutcome& outcome) {
  return failure(std::string(code), validation_text(outcome));
}

CommandFailure CommandFailure::from_general_error(const Error& error) { return failure(std::nullopt, error.message()); }
CommandFailure CommandFailure::from_display(std::string text) { return failure(std::nullopt, std::move(text)); }
CommandFailure CommandFailure::from_fmt(std::string text) { return failure(std::nullopt, std::move(text)); }

CommandFailure CommandFailure::from_error(const Error& error) {
  if (const auto* sysproxy = error.find<proxy_control::SysproxyFailure>()) {
    return failure(std::string(sysproxy->code()), error.chain());
  }
  return failure(std::nullopt, error.chain());
}

CommandFailure CommandFailure::from_error_coded(const Error& error, std::string_view default_code) {
  CommandFailure classified = from_error(error);
  if (!classified.code) classified.code = std::string(default_code);
  return classified;
}

std::string validation_text(const validate::ValidationOutcome& outcome) {
  if (outcome.is_valid()) return "configuration is valid";
  if (const auto* invalid = outcome.invalid_value()) return invalid->message;
  if (const auto* skipped = outcome.skipped_value()) {
    return "Configuration validation skipped: " + std::string(skip_reason_text(skipped->reason));
  }
  return "Configuration validation is already running";
}

}  // namespace cmd
