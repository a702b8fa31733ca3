/*
 * Turns a check outcome into a log line and a front-end notice. notify_outcome drops Valid, sends
 * skipped and busy outcomes under the general code, and asks notice_status for the code of a
 * refusal. The notice carries the outcome's own text beside the code.
 */
#include "core/validate/notify_outcome.hpp"

#include <string>

#include "core/notify/handle.hpp"
#include "logging/log.hpp"

namespace cmd::validate {
namespace {

constexpr std::string_view kLogModule = "app_lib::cmd::validate";
using logging::LogCategory;
using Kind = ::validate::ValidationErrorKind;

}  // namespace

// The file kind changes the code only for read, syntax and mapping errors. YamlMapping, for
// example, gives merge_mapping_error for a merge file but script_error for a script. The return
// after the switch covers a value outside the enum.
std::string_view notice_status(Kind kind, FileKind file) {
  switch (kind) {
    case Kind::FileMissing:
      return "config_validate::file_not_found";
    case Kind::FileRead:
      return file == FileKind::Script ? "config_validate::script_error" : "config_validate::yaml_read_error";
    case Kind::YamlSyntax:
      if (file == FileKind::Script) return "config_validate::script_error";
      return file == FileKind::Merge ? "config_validate::merge_syntax_error" : "config_validate::yaml_syntax_error";
    case Kind::YamlMapping:
      if (file == FileKind::Script) return "config_validate::script_error";
      return file == FileKind::Merge ? "config_validate::merge_mapping_error" : "config_validate::yaml_mapping_error";
    case Kind::ScriptSyntax:
      return "config_validate::script_syntax_error";
    case Kind::ScriptMissingMain:
      return "config_validate::script_missing_main";
    case Kind::ProcessTerminated:
      return "config_validate::process_terminated";
    // These two share the general code, so only the message tells the user which one happened.
    case Kind::CoreRejected:
    case Kind::Timeout:
      return "config_validate::error";
  }
  return "config_validate::error";
}

void notify_outcome(const ::validate::ValidationOutcome& outcome, FileKind file, std::string_view label) {
  if (outcome.is_valid()) return;
  const auto* refused = outcome.invalid_value();
  // Neither valid nor invalid leaves Skipped or Busy, which have no error kind to look up; text()
  // supplies the wording.
  if (!refused) {
    std::string message = outcome.text();
    QN_LOG_WARN(LogCategory::Config, "{} 验证跳过: {}", label, message);
    handle::Handle::global().emit_event(handle::NoticeMessage{"config_validate::error", std::move(message)});
    return;
  }
  QN_LOG_WARN(LogCategory::Config, "{} 验证失败: {}", label, refused->message);
  handle::Handle::global().emit_event(
      handle::NoticeMessage{std::string(notice_status(refused->kind, file)), refused->message});
}

}  // namespace cmd::validate
