/*
 * Runs the core once in test mode on a file and turns what it left into an outcome. run_core_check
 * resolves names and paths, spawns the process and gathers its events through collect_run under a
 * time limit. A run that delivered its exit goes to judge, which lets failed decide and picks the
 * message; otherwise the process is killed, awaited and reported as a timeout.
 */
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "brookwend/text.hpp"
#include "core/notify/handle.hpp"
#include "core/validate/core_check.hpp"
#include "core/validate/core_name.hpp"
#include "core/validate/sidecar_program.hpp"
#include "logging/log.hpp"
#include "platform/child_process.hpp"
#include "runtime/timeout.hpp"
#include "utils/dirs.hpp"

namespace validate {
namespace {

constexpr std::string_view kLogModule = "app_lib::core::validate";
using logging::LogCategory;

// What the check process left: both output streams, each line followed by a
// line feed, and how it ended (nothing when the wait was cut off first).
struct CoreRun {
  std::string out;
  std::string err;
  std::optional<platform::ProcessExit> exit;
};

// Reading stops at the exit event or when the events run out; in the second case exit stays empty.
runtime::Task<CoreRun> collect_run(platform::ProcessEvents events) {
  CoreRun run;
  while (true) {
    std::optional<platform::ProcessEvent> event = co_await events.next();
    if (!event) break;
    if (auto* line = std::get_if<platform::OutputLine>(&*event)) {
      std::string& target = line->stream == platform::OutputStream::Stdout ? run.out : run.err;
      target += line->bytes;
      target += '\n';
    } else if (auto* exit = std::get_if<platform::ProcessExit>(&*event)) {
      run.exit = *exit;
      break;
    }
  }
  co_return run;
}

// The core prints its fatal errors on standard error and may still exit 0.
bool failed(const CoreRun& run) {
  // The caller must have an exit here. The code itself may be missing, and an empty optional
  // differs from 0, so a process that ended without a code counts as failed.
  if (run.exit->code != 0) return true;
  for (std::string_view marker : {"FATA", "fatal", "Parse config error", "level=fatal"}) {
    if (run.err.find(marker) != std::string::npos) return true;
  }
  return false;
}

// Text that is not valid UTF-8 is dropped here, while the log line in judge goes through
// lossy_utf8.
std::string utf8_or_empty(const std::string& bytes) { return brookwend::is_valid_utf8(bytes) ? bytes : std::string(); }

ValidationOutcome judge(const CoreRun& run) {
  QN_LOG_INFO(LogCategory::Validate, "-------- 验证结果 --------");
  if (!run.err.empty()) QN_LOG_INFO(LogCategory::Validate, "stderr输出:\n{}", brookwend::lossy_utf8(run.err));
  if (!failed(run)) {
    QN_LOG_INFO(LogCategory::Validate, "验证成功");
    QN_LOG_INFO(LogCategory::Validate, "-------- 验证结束 --------");
    return ValidationOutcome::valid();
  }
  QN_LOG_INFO(LogCategory::Validate, "发现错误，开始处理错误信息");
  std::string message;
  // Standard output comes first, then standard error, then a text for the exit code: a run with
  // exit code 1 and no output gets exit_code_message(1).
  if (!run.out.empty()) {
    message = utf8_or_empty(run.out);
  } else if (!run.err.empty()) {
    message = utf8_or_empty(run.err);
  } else if (run.exit->code) {
    message = exit_code_message(*run.exit->code);
  } else {
    message = std::string(kTerminatedText);
  }
  QN_LOG_INFO(LogCategory::Validate, "-------- 验证结束 --------");
  // A missing code gets its own error kind, so callers can tell a terminated core from a rejected
  // configuration.
  if (run.exit->code) return ValidationOutcome::invalid(std::move(message));
  return ValidationOutcome::invalid_with_kind(ValidationErrorKind::ProcessTerminated, std::move(message));
}

std::string timeout_message(runtime::Duration limit) {
  // Seconds as a double keep fractions, and {:g} drops trailing zeros: 180 s prints "180", 1500 ms
  // prints "1.5".
  auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(limit).count();
  return fmt::format("验证进程超时（{:g} 秒内未结束），已被终止", seconds);
}

}  // namespace

runtime::Task<Result<ValidationOutcome>> run_core_check(std::filesystem::path file, runtime::Duration limit) {
  if (handle::Handle::global().is_exiting()) {
    QN_LOG_INFO(LogCategory::Validate, "应用正在退出，跳过验证");
    co_return ValidationOutcome::skipped(ValidationSkipReason::Exiting);
  }
  QN_CO_TRY(std::string file_text, dirs::path_to_str(file));
  QN_LOG_INFO(LogCategory::Validate, "开始验证配置文件: {}", file_text);
  std::string core = co_await current_core_name();
  QN_LOG_INFO(LogCategory::Validate, "使用内核: {}", core);
  QN_CO_TRY(auto home, dirs::app_home_dir());
  QN_CO_TRY(std::string data_dir, dirs::path_to_str(home));
  QN_LOG_INFO(LogCategory::Validate, "验证目录: {}", data_dir);

  Result<std::filesystem::path> program = sidecar_program_path(core);
  if (!program.ok()) co_return build_command_error(core, program.error().chain());
  platform::ProcessCommand command;
  command.program = std::move(program).value();
  command.args = {"-t", "-d", data_dir, "-f", file_text};
  auto executor = co_await boost::asio::this_coro::executor;
  Result<platform::SpawnedProcess> spawned = platform::spawn_process(executor, command);
  if (!spawned.ok()) co_return run_command_error(core, file_text, data_dir, spawned.error().chain());

  // Kept apart from the events, which move into collect_run, so the process can still be killed
  // and awaited after the timeout.
  platform::ChildProcess process = spawned->process;
  runtime::Task<CoreRun> collecting = collect_run(std::move(spawned->events));
  Result<CoreRun> run = co_await runtime::timeout(limit, std::move(collecting));
  // judge dereferences the exit, so it is called just when one arrived.
  if (run.ok() && run->exit) co_return judge(*run);

  // Stop the hung check and reap it before answering.
  Status killed = process.kill();
  if (!killed.ok()) QN_LOG_WARN(LogCategory::Validate, "{:#}", killed.error());
  co_await process.wait();
  QN_LOG_INFO(LogCategory::Validate, "-------- 验证结束 --------");
  co_return ValidationOutcome::invalid(timeout_message(limit));
}

}  // namespace validate
