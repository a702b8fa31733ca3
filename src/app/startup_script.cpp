#include "app/startup_script.hpp"

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "config/config.hpp"
#include "platform/child_process.hpp"
#include "platform/job_object.hpp"
#include "platform/program_search.hpp"
#include "runtime/timeout.hpp"

namespace init {
namespace {

runtime::Task<void> drain(platform::ProcessEvents& events) {
  for (;;) {
    std::optional<platform::ProcessEvent> event = co_await events.next();
    if (!event) co_return;
  }
}

// Ends the script together with what it started in its process group: a
// killed shell alone would leave its running commands behind. False when
// not even the script itself could be ended.
bool stop_script(platform::ChildProcess& process) {
  auto job = platform::JobObject::create();
  if (job.ok() && job->assign(process).ok() && job->terminate().ok()) return true;
  return process.kill().ok();
}

// The length of the quote that begins at `at`: 1 for "'", 3 for the
// typographic single quotes U+2018..U+201B (UTF-8 E2 80 98..9B), which
// PowerShell takes as quotes too; 0 for anything else.
std::size_t quote_at(std::string_view text, std::size_t at) {
  if (text[at] == '\'') return 1;
  if (text.substr(at, 2) != "\xE2\x80" || at + 2 >= text.size()) return 0;
  const auto last = static_cast<unsigned char>(text[at + 2]);
  return last >= 0x98 && last <= 0x9B ? 3 : 0;
}

// The path as a single-quoted PowerShell literal, where nothing but a quote
// means anything: each quote is doubled.
std::string quoted_literal(std::string_view path) {
  std::string out = "'";
  for (std::size_t at = 0; at < path.size();) {
    std::size_t quote = quote_at(path, at);
    if (quote == 0) {
      out += path[at++];
      continue;
    }
    out.append(path.substr(at, quote)).append(path.substr(at, quote));
    at += quote;
  }
  return out + "'";
}

}  // namespace

Result<ScriptCommand> script_command(const std::string& path) {
  if (path.ends_with(".sh")) return ScriptCommand{"bash", {path}};
  if (path.ends_with(".ps1")) return ScriptCommand{"powershell", {"-NoProfile", "-File", path}};
  // -File takes only .ps1 files, and a path given as command text would be
  // read as code: a space splits it, and ";", "&" or "$(...)" in a folder
  // name would run. The call operator with the path as a literal runs the
  // file and nothing else.
  if (path.ends_with(".bat"))
    return ScriptCommand{"powershell", {"-NoProfile", "-Command", "& " + quoted_literal(path)}};
  return Error(fmt::format("unsupported script extension: {}", path));
}

runtime::Task<Status> run_script(std::string path, std::chrono::milliseconds limit) {
  QN_CO_TRY(ScriptCommand command, script_command(path));
  std::error_code missing;
  if (!std::filesystem::exists(path, missing)) co_return Error(fmt::format("script not found: {}", path));
  QN_CO_TRY(std::filesystem::path program, platform::find_program(command.program));
  std::filesystem::path script(path);
  platform::ProcessCommand process{
      program, command.args, {}, script.has_parent_path() ? script.parent_path() : script, true};
  auto executor = co_await boost::asio::this_coro::executor;
  QN_CO_TRY(platform::SpawnedProcess spawned, platform::spawn_process(executor, process));
  Result<void> ended = co_await runtime::timeout(limit, drain(spawned.events));
  // A drain cut off by the limit may still end normally: the process's own
  // state tells whether it ended.
  if (!ended.ok() || !spawned.process.try_wait()) {
    // Reaped only once it has ended, so the wait comes before the handle goes.
    if (stop_script(spawned.process)) (void)co_await spawned.process.wait();
    co_return Error(fmt::format("start-up script did not end within {} s", limit.count() / 1000));
  }
  co_return Status{};
}

runtime::Task<Status> run_startup_script(std::chrono::milliseconds limit) {
  Draft<IKestrin> settings = co_await Config::kestrin();
  std::optional<TriStr> script = settings.committed()->startup_script;
  if (!script || script->empty()) co_return Status{};
  co_return co_await run_script(std::string(script->view()), limit);
}

}  // namespace init
