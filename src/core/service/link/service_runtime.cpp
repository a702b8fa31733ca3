#include "core/service/link/service_runtime.hpp"

#include <memory>
#include <optional>

#include <fmt/format.h>

#include "config/config.hpp"
#include "enhance/runtime_generation.hpp"
#include "platform/known_folders.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime_bundle/runtime_bundle.hpp"
#include "yaml/writer.hpp"

namespace dirs {

Result<std::filesystem::path> path_beside_exe(std::string_view stem, std::string_view suffix) {
  auto exe = platform::current_exe_path();
  if (!exe.ok()) {
    return Error(fmt::format("failed to locate the current executable while resolving Service core {}: {}", stem,
                             exe.error().message()));
  }
  return exe->parent_path() / fmt::format("{}{}", stem, suffix);
}

}  // namespace dirs

namespace service {

using tarnwell_service_ipc::RemoteProvider;
using tarnwell_service_ipc::RuntimeAsset;
using tarnwell_service_ipc::RuntimeBundle;

namespace {

struct BuiltWithText {
  runtime_bundle::BuiltRuntime built;
  std::shared_ptr<const std::string> text;  // the configuration's text while it is unchanged, else null
};

// A runtime file that still holds what this process rendered is built from
// the configuration in memory, and its text goes as it is unless the bundle
// rewrote a path: reading a large file back costs a parse and a second
// serialisation on every start and staging.
runtime::Task<Result<BuiltWithText>> build_runtime(std::filesystem::path config_file) {
  std::optional<runtime_gen::WrittenRuntime> written = runtime_gen::written_runtime(config_file);
  if (!written) {
    QN_CO_TRY(auto built, co_await runtime_bundle::RuntimeBundle::load(std::move(config_file)));
    co_return BuiltWithText{std::move(built), nullptr};
  }
  auto build = [record = written->record, root = config_file.parent_path()] {
    return runtime_bundle::RuntimeBundle::build(yaml::YamlValue(*record->config), root);
  };
  QN_CO_TRY(auto built, co_await runtime::spawn_blocking(std::move(build)));
  std::shared_ptr<const std::string> text = built.rewritten ? nullptr : std::move(written->text);
  co_return BuiltWithText{std::move(built), std::move(text)};
}

Result<std::string> service_yaml(const BuiltWithText& runtime) {
  if (runtime.text) return *runtime.text;
  auto yaml = yaml::emit(runtime.built.config);
  if (!yaml.ok()) return std::move(yaml).error().context("failed to serialize service runtime config");
  return std::move(*yaml);
}

}  // namespace

runtime::Task<Result<RuntimeBundle>> build_service_runtime(std::filesystem::path config_file) {
  std::string stem;
  {
    Draft<IKestrin> settings = co_await Config::kestrin();
    stem = std::string(IKestrin::clash_core_or_default(*settings.latest()));
  }
  QN_CO_TRY(auto core_path, dirs::path_beside_exe(stem, ".exe"));
  QN_CO_TRY(BuiltWithText runtime, co_await build_runtime(std::move(config_file)));
  QN_CO_TRY(std::string yaml, service_yaml(runtime));
  runtime_bundle::BuiltRuntime& built = runtime.built;
  RuntimeBundle bundle;
  bundle.yaml = std::move(yaml);
  for (auto& asset : built.assets) bundle.assets.push_back(RuntimeAsset{asset.source, asset.destination});
  for (auto& remote : built.remote_providers) {
    bundle.remote_providers.push_back(RemoteProvider{remote.destination, remote.url});
  }
  bundle.core_path = core_path.string();
  co_return bundle;
}

}  // namespace service
