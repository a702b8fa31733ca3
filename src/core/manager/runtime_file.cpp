#include "core/manager/runtime_file.hpp"

#include <exception>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "config/config.hpp"
#include "core/handle/handle.hpp"
#include "core/manager/core_manager.hpp"
#include "runtime/handle.hpp"
#include "utils/atomic_write.hpp"
#include "utils/dirs.hpp"
#include "yaml/writer.hpp"

namespace runtime_file {
namespace {

Result<std::string> emit_mapping(const std::optional<yaml::Mapping>& mapping) {
  if (!mapping) return yaml::emit(yaml::YamlValue(yaml::Mapping{}));
  return yaml::emit(yaml::YamlValue(*mapping));
}

}  // namespace

Result<std::filesystem::path> path() {
  QN_TRY(auto home, dirs::app_home_dir());
  return home / kFileName;
}

runtime::Task<Result<std::string>> generate_file_snapshot() {
  Draft<IRuntime> layer = co_await Config::runtime();
  Draft<IRuntime>::Snapshot latest = layer.latest();
  auto serialise = [latest] { return emit_mapping(latest->config); };
  runtime::Task<Result<std::string>> job = runtime::spawn_blocking(std::move(serialise));
  std::optional<Result<std::string>> text;
  try {
    text = co_await std::move(job);
  } catch (const std::exception& e) {
    co_return Error(fmt::format("runtime serialization task failed: {}", e.what()));
  }
  co_return std::move(*text);
}

runtime::Task<Result<std::filesystem::path>> write_runtime_file(std::string yaml_text) {
  QN_CO_TRY(auto target, path());
  QN_CO_CHECK(co_await help::atomic_write_file(target, std::string(kGeneratedHeader), std::move(yaml_text)));
  co_return target;
}

}  // namespace runtime_file

namespace manager {

runtime::Task<Status> CoreManager::prepare_runtime_file(std::string message, std::string status) {
  QN_CO_TRY(auto target, runtime_file::path());
  Draft<IClashTemp> clash = co_await Config::clash();
  Draft<IClashTemp>::Snapshot core_template = clash.latest();
  QN_CO_TRY(std::string text, yaml::emit(yaml::YamlValue(core_template->mapping)));
  QN_CO_CHECK(
      co_await help::atomic_write_file(target, std::string(runtime_file::kFallbackHeader), std::move(text)));
  // The draft follows the file only once the file holds it, so a failure
  // leaves the runtime layer as it was.
  Draft<IRuntime> runtime_layer = co_await Config::runtime();
  runtime_layer.edit_draft([&](IRuntime& record) {
    IRuntime fresh;
    fresh.config = core_template->mapping;
    record = std::move(fresh);
  });
  handle::Handle::global().emit_event(handle::NoticeMessage{std::move(status), std::move(message)});
  co_return Status{};
}

}  // namespace manager
