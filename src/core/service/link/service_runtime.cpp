#include "core/service/link/service_runtime.hpp"

#include <fmt/format.h>

#include "config/config.hpp"
#include "platform/known_folders.hpp"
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

runtime::Task<Result<RuntimeBundle>> build_service_runtime(std::filesystem::path config_file) {
  std::string stem;
  {
    Draft<IKestrin> settings = co_await Config::kestrin();
    stem = std::string(IKestrin::clash_core_or_default(*settings.latest()));
  }
  QN_CO_TRY(auto core_path, dirs::path_beside_exe(stem, ".exe"));
  QN_CO_TRY(auto built, co_await runtime_bundle::RuntimeBundle::load(std::move(config_file)));
  auto yaml = yaml::emit(built.config);
  if (!yaml.ok()) co_return std::move(yaml).error().context("failed to serialize service runtime config");
  RuntimeBundle bundle;
  bundle.yaml = std::move(*yaml);
  for (auto& asset : built.assets) bundle.assets.push_back(RuntimeAsset{asset.source, asset.destination});
  for (auto& remote : built.remote_providers) {
    bundle.remote_providers.push_back(RemoteProvider{remote.destination, remote.url});
  }
  bundle.core_path = core_path.string();
  co_return bundle;
}

}  // namespace service
