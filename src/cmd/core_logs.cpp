// get_clash_logs: the sidecar's ring, the service's lines, or none. Every
// failure answers an empty list; only the service's 1002 is acted upon.
#include <string>
#include <vector>

#include "cmd/bodies.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "core/service/link/owner_displaced.hpp"
#include "ipc/builtin_types.hpp"
#include "service-ipc/endpoints.hpp"
#include "utils/app_home_canonical.hpp"

namespace cmd {
namespace {

using Lines = std::vector<std::string>;
constexpr std::uint16_t kOwnerDisplaced = 1002;

runtime::Task<Lines> service_lines() {
  auto credentials = dirs::app_home_dir_canonical();
  if (!credentials.ok()) co_return Lines{};
  const std::uint64_t generation = service::owner_loss_generation();
  auto reply = co_await tarnwell_service_ipc::client::clash_logs(std::move(credentials).value(), std::nullopt);
  if (!reply.ok()) co_return Lines{};
  if (reply->code == 0) co_return std::move(reply->data).value_or(Lines{});
  if (reply->code == kOwnerDisplaced) co_await service::on_owner_displaced(generation);
  co_return Lines{};
}

runtime::Task<Lines> core_lines() {
  std::shared_ptr<manager::CoreLifecycleManager> core = manager::CoreLifecycleManager::global();
  if (!core) co_return Lines{};
  switch (core->running_mode()) {
    case runstate::RunningMode::Sidecar:
      co_return core->core_log().snapshot();
    case runstate::RunningMode::Service:
      co_return co_await service_lines();
    case runstate::RunningMode::NotRunning:
      break;
  }
  co_return Lines{};
}

runtime::Task<ipc::Answer> clash_logs(const ipc::CallArgs&) {
  Lines lines = co_await core_lines();
  co_return ipc::resolve_with(std::move(lines));
}

}  // namespace

void add_core_logs(BodyMap& bodies) {
  bodies.emplace(
      "get_clash_logs",
      ipc::CommandBody{ipc::TaskBody(&clash_logs), [](declare::TypeRegistry& r) {
                         return ipc::SignatureTypes{{}, ipc::result_or_text(r, declare::list(ipc::text_of(r)))};
                       }});
}

}  // namespace cmd
