#include "profile_script/runner.hpp"

#include <exception>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "profile_script/script_engine.hpp"
#include "profile_script/size_estimate.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/timeout.hpp"

namespace profile_script {

namespace {

constexpr std::string_view kLogModule = "tarnwell_profile_script";

constexpr std::chrono::milliseconds kAbandonedRunGrace{1000};

// The configuration the run's tree stands for; a tree that is no mapping
// fails the run, with the detail in its error record.
std::variant<yaml::Mapping, std::string> configuration_of(EngineRun& run) {
  auto* tree = std::get_if<JsonValue>(&run.result);
  if (tree == nullptr) return std::move(std::get<std::string>(run.result));
  Result<yaml::Mapping> mapping = std::move(*tree).into_mapping();
  if (mapping.ok()) return std::move(*mapping);
  run.failure = mapping.error().message();
  return std::string(kScriptFailed);
}

}  // namespace

ScriptRunOutput execute_script(std::string_view script, const JsonValue& config, std::string_view name,
                               const ScriptLimits& limits) {
  Result<const ScriptEngine*> engine = load_script_engine();
  if (!engine.ok()) return {std::string(kEngineMissing), {}};
  EngineRun run = (*engine)->execute(script, config, name, limits);
  std::variant<yaml::Mapping, std::string> result = configuration_of(run);
  if (run.failure) {
    QN_LOG_ERROR(logging::LogCategory::Config, "Script execution error: {}. Script name: {}", *run.failure, name);
  }
  return {std::move(result), std::move(run.logs)};
}

runtime::Task<ScriptRunOutput> run_script(std::string script, JsonValue config, std::string name, ScriptLimits limits) {
  if (estimate_json_size(config) > kMaxConfigSize) {
    co_return ScriptRunOutput{std::string("Configuration size exceeds maximum allowed size"), {}};
  }
  // The run stops itself a little after the wait below has given up, so the
  // caller always sees the time-out, and an abandoned run frees its thread.
  ScriptLimits run_limits = limits;
  run_limits.wall_time += kAbandonedRunGrace;
  // A failure of the job ends in its own outcome, so that anything thrown
  // out of the wait below is the caller being cancelled.
  auto job = [script = std::move(script), config = std::move(config), name = std::move(name), run_limits] {
    try {
      return execute_script(script, config, name, run_limits);
    } catch (const std::exception& e) {
      return ScriptRunOutput{fmt::format("script task panicked: {}", e.what()), {}};
    } catch (...) {
      return ScriptRunOutput{std::string("script task panicked: unknown failure"), {}};
    }
  };
  auto work = runtime::spawn_blocking(std::move(job));
  auto finished = co_await runtime::timeout(limits.wall_time, std::move(work));
  if (finished.ok()) co_return std::move(*finished);
  co_return ScriptRunOutput{fmt::format("script execution timed out after {}", limit_text(limits.wall_time)), {}};
}

}  // namespace profile_script
