/*
 * Checks a profile file by the route that fits it: a YAML parse for merge files, a script
 * evaluation for scripts, and the core for everything else. validate_config_file chooses the
 * route, and the helpers above it read the file, guess its type or run one check. Refusals come
 * back as ValidationOutcome values whose kind is mostly derived from the English message text, so
 * the wording of these messages matters to the classifier in outcome.cpp. The text read for type
 * detection is not passed on; the chosen check starts again from the path.
 */
#include "core/validate/file_check.hpp"

#include <filesystem>
#include <system_error>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "brookwend/text.hpp"
#include "core/notify/handle.hpp"
#include "core/validate/core_check.hpp"
#include "logging/log.hpp"
#include "profile_script/check.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/timeout.hpp"
#include "utils/read_file.hpp"
#include "yaml/reader.hpp"

namespace validate {
namespace {

constexpr std::string_view kLogModule = "app_lib::core::validate";
using logging::LogCategory;

// The script engine gets as long; an answer after that is discarded.
constexpr auto kScriptCheckLimit = std::chrono::seconds(5);

bool contains(std::string_view text, std::string_view fragment) {
  return text.find(fragment) != std::string_view::npos;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> fragments) {
  for (std::string_view fragment : fragments) {
    if (contains(text, fragment)) return true;
  }
  return false;
}

// Trims each line before the test, so an indented "  - item" counts too. The last line needs no
// newline: find then gives npos, the rest of the text is tested and the loop breaks.
bool has_list_item_line(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (brookwend::trim_unicode_space(line).starts_with("- ")) return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

// Counts lines, not occurrences: "a: 1, b: 2" on one line adds one. A last line without a newline
// is counted, because end is set to the text's size and start then moves past it.
std::size_t lines_with_key_value(std::string_view text) {
  std::size_t count = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (contains(text.substr(start, end - start), ": ")) ++count;
    start = end + 1;
  }
  return count;
}

FileType guess_type(std::string_view text, const std::string& path) {
  bool yaml_like = contains_any(text, {": ", "#", "---"}) || has_list_item_line(text);
  bool script_like =
      contains_any(text, {"function ", "const ", "let ", "var ", "//", "/*", "*/", "export ", "import "});
  if (script_like && !yaml_like) return FileType::Script;
  if (yaml_like && !script_like) return FileType::Yaml;
  // The two flags are equal from here on, so this branch means that neither kind of mark was
  // found.
  if (!yaml_like) {
    QN_LOG_DEBUG(LogCategory::Validate, "无法确定文件类型，默认当作YAML处理: {}", path);
    return FileType::Yaml;
  }
  if (contains_any(text, {"function main", "module.exports", "export default"})) return FileType::Script;
  // The count only decides whether the doubt is logged; the answer is Yaml either way.
  if (lines_with_key_value(text) < 3) {
    QN_LOG_DEBUG(LogCategory::Validate, "无法确定文件类型，默认当作YAML处理: {}", path);
  }
  return FileType::Yaml;
}

Result<std::string> read_text(const std::string& path) {
  QN_TRY(std::string bytes, help::read_file(path));
  // Bytes that are not UTF-8 become an error, so callers handle such a file just like one that
  // could not be read.
  if (!brookwend::is_valid_utf8(bytes)) return Error("stream did not contain valid UTF-8");
  return bytes;
}

runtime::Task<ValidationOutcome> check_yaml_syntax(std::string path) {
  QN_LOG_INFO(LogCategory::Validate, "开始检查文件: {}", path);
  Result<std::string> text = read_text(path);
  if (!text.ok()) {
    QN_LOG_ERROR(LogCategory::Validate, "Failed to read file {}: {:#}", path, text.error());
    co_return ValidationOutcome::invalid(fmt::format("Failed to read file: {:#}", text.error()));
  }
  QN_LOG_INFO(LogCategory::Validate, "进行YAML语法检查");
  Result<yaml::YamlValue> parsed = yaml::parse(*text);
  if (!parsed.ok()) {
    QN_LOG_ERROR(LogCategory::Validate, "YAML syntax error in {}: {:#}", path, parsed.error());
    std::string message = fmt::format("YAML syntax error: {:#}", parsed.error());
    // The classifier is used only to pick out mapping errors. "YAML syntax error: mapping values
    // are not allowed" gives YamlMapping; any other answer is folded into YamlSyntax, so parser
    // text that happens to contain "file not found" cannot turn into FileMissing.
    ValidationErrorKind kind = classify_error_text(message) == ValidationErrorKind::YamlMapping
                                   ? ValidationErrorKind::YamlMapping
                                   : ValidationErrorKind::YamlSyntax;
    co_return ValidationOutcome::invalid_with_kind(kind, std::move(message));
  }
  QN_LOG_INFO(LogCategory::Validate, "YAML语法检查通过");
  co_return ValidationOutcome::valid();
}

// Returns the error text, or an empty string when the script passed. main_missing is written only
// on a completed check, so the caller has to initialize it and keep it alive until this task ends.
runtime::Task<std::string> run_script_check(std::string text, bool& main_missing) {
  // The text moves into the closure so that the blocking job owns it; the wait below can end at
  // the time limit before the job does.
  auto evaluate = [text = std::move(text)] { return profile_script::check_script(text); };
  runtime::Task<profile_script::ScriptCheckOutcome> job = runtime::spawn_blocking(std::move(evaluate));
  auto checked = co_await runtime::timeout(kScriptCheckLimit, std::move(job));
  // An error here means that the wait or the job failed. An error in the script itself arrives
  // inside a successful result and is handled after this block.
  if (!checked.ok()) {
    if (checked.error().is<runtime::TimedOut>()) co_return "syntax check timed out";
    co_return fmt::format("syntax check task failed: {}", checked.error());
  }
  if (auto* failed = std::get_if<profile_script::ScriptCheckError>(&*checked)) co_return failed->error;
  main_missing = std::get<profile_script::ScriptCheckCompleted>(*checked).main_missing;
  co_return std::string();
}

runtime::Task<ValidationOutcome> check_script_file(std::string path) {
  Result<std::string> text = read_text(path);
  if (!text.ok()) {
    QN_LOG_WARN(LogCategory::Validate, "Failed to read script file {}: {:#}", path, text.error());
    co_return ValidationOutcome::invalid(fmt::format("Failed to read script file: {:#}", text.error()));
  }
  QN_LOG_DEBUG(LogCategory::Validate, "验证脚本文件: {}", path);
  bool main_missing = false;
  std::string error = co_await run_script_check(std::move(text).value(), main_missing);
  if (!error.empty()) {
    QN_LOG_WARN(LogCategory::Validate, "Script syntax error in {}: {}", path, error);
    // The prefix decides the kind: a check that ran out of time reads "Script syntax error: syntax
    // check timed out" and is therefore ScriptSyntax, not Timeout.
    co_return ValidationOutcome::invalid(fmt::format("Script syntax error: {}", error));
  }
  QN_LOG_DEBUG(LogCategory::Validate, "脚本语法验证通过: {}", path);
  // Looked at only after the error text, since the flag means nothing for a script that did not
  // complete.
  if (main_missing) {
    QN_LOG_WARN(LogCategory::Validate, "脚本缺少main函数: {}", path);
    // This wording is matched in lower case by the classifier and gives ScriptMissingMain;
    // rewording it alone would turn the kind into CoreRejected.
    co_return ValidationOutcome::invalid("Script must contain a main function");
  }
  co_return ValidationOutcome::valid();
}

}  // namespace

runtime::Task<Result<FileType>> detect_file_type(std::string path) {
  Result<std::string> text = read_text(path);
  if (!text.ok()) {
    QN_LOG_WARN(LogCategory::Validate, "无法读取文件以检测类型: {}, 错误: {:#}", path, text.error());
    co_return Error(fmt::format("Failed to read file to detect type: {:#}", text.error()));
  }
  co_return guess_type(*text, path);
}

// The order of the steps matters. The exit flag is tested before the file system is touched, and
// the merge flag before the extension, so a merge file never reaches the core or the script check,
// whatever its name.
runtime::Task<Result<ValidationOutcome>> validate_config_file(std::string path, bool is_merge_file) {
  if (handle::Handle::global().is_exiting()) {
    QN_LOG_INFO(LogCategory::Core, "应用正在退出，跳过验证");
    co_return ValidationOutcome::skipped(ValidationSkipReason::Exiting);
  }
  // With an error_code, status reports failure without throwing. A path that cannot be examined is
  // answered like a missing one, and "File not found" is classified as FileMissing.
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    co_return ValidationOutcome::invalid(fmt::format("File not found: {}", path));
  }
  if (is_merge_file) {
    QN_LOG_INFO(LogCategory::Validate, "检测到Merge文件，仅进行语法检查: {}", path);
    co_return co_await check_yaml_syntax(path);
  }
  // A known extension wins over the content: "a.YML" goes to the core and "a.js" to the script
  // check, whatever they hold. A file named just ".yaml" has an empty extension for
  // std::filesystem, so its content is examined.
  std::string extension = std::filesystem::path(path).extension().string();
  bool yaml =
      brookwend::equals_ignore_ascii_case(extension, ".yaml") || brookwend::equals_ignore_ascii_case(extension, ".yml");
  bool script = brookwend::equals_ignore_ascii_case(extension, ".js");
  if (!yaml && !script) {
    Result<FileType> detected = co_await detect_file_type(path);
    if (!detected.ok()) {
      QN_LOG_WARN(LogCategory::Validate, "无法确定文件类型: {}, 错误: {}", path, detected.error());
      // A failed detection is only logged; the core's verdict on the same path becomes the answer.
      co_return co_await run_core_check(path);
    }
    script = *detected == FileType::Script;
  }
  if (script) {
    QN_LOG_INFO(LogCategory::Validate, "检测到脚本文件，使用JavaScript验证: {}", path);
    co_return co_await check_script_file(path);
  }
  QN_LOG_INFO(LogCategory::Validate, "使用Clash内核验证配置文件: {}", path);
  co_return co_await run_core_check(path);
}

}  // namespace validate
