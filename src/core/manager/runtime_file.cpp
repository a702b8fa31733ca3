/*
 * Finds, renders and writes the runtime file, and builds the fallback configuration for a start
 * without a generated one. Rendering happens on a blocking thread, away from the coroutine's own.
 * The fallback goes through three steps in order: write the file, replace the runtime draft, send
 * the notice.
 */
#include "core/manager/runtime_file.hpp"

#include <exception>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "config/config.hpp"
#include "core/notify/handle.hpp"
#include "core/manager/core_manager.hpp"
#include "core/manager/fallback_template.hpp"
#include "enhance/base_switches.hpp"
#include "enhance/runtime_generation.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/runtime_handle.hpp"
#include "utils/atomic_write.hpp"
#include "utils/dirs.hpp"
#include "yaml/writer.hpp"

namespace runtime_file {

Result<std::filesystem::path> path() {
  QN_TRY(auto home, dirs::app_home_dir());
  return home / runtime_gen::kRuntimeFile;
}

runtime::Task<Result<std::shared_ptr<const std::string>>> generate_file_snapshot() {
  Draft<IRuntime> layer = co_await Config::runtime();
  // The closure holds its own copy of the layer handle, as it runs on another thread.
  auto render = [layer] { return runtime_gen::render_runtime_text(layer); };
  runtime::Task<Result<std::shared_ptr<const std::string>>> job = runtime::spawn_blocking(std::move(render));
  std::optional<Result<std::shared_ptr<const std::string>>> text;
  try {
    text.emplace(co_await std::move(job));
  } catch (const std::exception& e) {
    // A cancellation must travel on as one; without this call it would end up as an ordinary
    // serialization error.
    runtime::rethrow_if_cancellation();
    co_return Error(fmt::format("runtime serialization task failed: {}", e.what()));
  }
  co_return std::move(*text);
}

runtime::Task<Result<std::filesystem::path>> write_runtime_file(std::shared_ptr<const std::string> yaml_text) {
  auto write = runtime_gen::write_runtime_text(std::move(yaml_text));
  co_return co_await std::move(write);
}

}  // namespace runtime_file

namespace manager {

runtime::Task<Status> CoreManager::prepare_runtime_file(std::string message, std::string status) {
  QN_CO_TRY(auto target, runtime_file::path());
  Draft<IClashTemp> clash = co_await Config::clash();
  Draft<IKestrin> settings = co_await Config::kestrin();
  yaml::Mapping config =
      enhance::fallback_runtime_config(runtime_file::fallback_config(*clash.latest()), *settings.latest());
  // The text is made while config is still whole, because the draft edit below moves it away.
  QN_CO_TRY(std::string text, yaml::emit(config));
  QN_CO_CHECK(co_await help::atomic_write_file(target, std::string(runtime_file::kFallbackHeader), std::move(text)));
  // The draft follows the file only once the file holds it, so a failure
  // leaves the runtime layer as it was.
  Draft<IRuntime> runtime_layer = co_await Config::runtime();
  runtime_layer.edit_draft([&](IRuntime& record) {
    // Starting from an empty record clears the other fields too, so nothing from an earlier
    // generation stays beside the fallback configuration.
    IRuntime fresh;
    fresh.config = std::move(config);
    record = std::move(fresh);
  });
  handle::Handle::global().emit_event(handle::NoticeMessage{std::move(status), std::move(message)});
  co_return Status{};
}

}  // namespace manager
