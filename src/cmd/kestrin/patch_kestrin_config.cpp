// patch_kestrin_config: a settings patch from the front end through the
// settings road, TUN switching included.
#include <optional>

#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "cmd/profile/signatures.hpp"
#include "config/kestrin/kestrin.hpp"
#include "feat/tun/tun.hpp"

namespace cmd::kestrin {
namespace {

using notification::FailedOperation;

runtime::Task<ipc::Answer> patch_kestrin_config(const ipc::CallArgs& args) {
  Result<IKestrin> payload = args.value<IKestrin>("payload");
  if (!payload.ok()) co_return ipc::reject_with(payload.error().message());
  std::optional<FailedOperation> operation;
  if (payload->enable_system_proxy) {
    operation =
        *payload->enable_system_proxy ? FailedOperation::SystemProxyEnable : FailedOperation::SystemProxyDisable;
  }
  // Patches sent one after another are applied in that order, so the
  // last one sent is the one kept.
  Status patched = co_await tun::apply_tun_patch(
      *payload, false, operation.value_or(FailedOperation::SystemProxyRestore), args.take_turn());
  if (patched.ok()) co_return ipc::resolve_null();
  CommandFailure failure = CommandFailure::from_error(patched.error());
  failure.operation = operation;
  co_return ipc::reject_with(failure);
}

}  // namespace

void add_patch_kestrin_config(BodyMap& bodies) {
  bodies.emplace(
      "patch_kestrin_config",
      ipc::CommandBody{ipc::TaskBody(&patch_kestrin_config),
                       [](declare::TypeRegistry& r) {
                         return ipc::SignatureTypes{{r.reference_of<IKestrin>()}, profile::null_or_failure(r)};
                       },
                       ipc::CallOrder::Arrival});
}

}  // namespace cmd::kestrin
