// patch_clash_config and patch_clash_mode: the core configuration template
// changed by the front end, through the executor or the mode change.
#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "cmd/profile/signatures.hpp"
#include "config/config.hpp"
#include "feat/clash/change_mode.hpp"
#include "feat/executor/executor.hpp"
#include "yaml/mapping.hpp"

namespace cmd::clash_config {
namespace {

constexpr std::string_view kConfigCode = "CLASH_CONFIG_UPDATE_FAILED";
constexpr std::string_view kModeCode = "CLASH_MODE_UPDATE_FAILED";

runtime::Task<Status> patch_core_config(const yaml::Mapping& patch) {
  // Never waits: a running update refuses this one at once.
  QN_CO_TRY(runtime::MutexGuard lock, Config::try_update_lock());
  // The request holds a pointer to the patch, which lives in the calling coroutine's frame and
  // stays valid because that caller awaits this task. The guard sits in this frame, so the update
  // lock is held until the patch has been applied or refused.
  executor::PatchRequest request{executor::PatchTarget::CoreConfig, true, &patch, lock,
                                 effects::collect_from_clash_patch(patch)};
  co_return co_await executor::apply_config_patch(request);
}

runtime::Task<ipc::Answer> patch_clash_config(const ipc::CallArgs& args) {
  Result<yaml::Mapping> payload = args.value<yaml::Mapping>("payload");
  // A payload that isn't a mapping is refused with the bare message, without the code that later
  // failures carry.
  if (!payload.ok()) co_return ipc::reject_with(payload.error().message());
  Status patched = co_await patch_core_config(*payload);
  if (patched.ok()) co_return ipc::resolve_null();
  // A refusal because another update is running arrives here too, under the same code as a failed
  // patch.
  co_return ipc::reject_with(CommandFailure::from_error_coded(patched.error(), kConfigCode));
}

runtime::Task<ipc::Answer> patch_clash_mode(const ipc::CallArgs& args) {
  Result<std::string> mode = args.value<std::string>("payload");
  if (!mode.ok()) co_return ipc::reject_with(mode.error().message());
  // The word is passed on unexamined, so an unsuitable mode is rejected only if change_clash_mode
  // returns an error.
  Status changed = co_await clash::change_clash_mode(std::move(*mode));
  if (changed.ok()) co_return ipc::resolve_null();
  co_return ipc::reject_with(CommandFailure::coded_str(kModeCode, changed.error().message()));
}

}  // namespace

void add_clash_config(BodyMap& bodies) {
  bodies.emplace("patch_clash_config",
                 ipc::CommandBody{ipc::TaskBody(&patch_clash_config), [](declare::TypeRegistry& r) {
                                    // The declared argument type must stay in step with what the
                                    // body reads from "payload": a mapping here, text for the mode
                                    // command below.
                                    return ipc::SignatureTypes{{declare::yaml_mapping(r)}, profile::null_or_failure(r)};
                                  }});
  bodies.emplace("patch_clash_mode",
                 ipc::CommandBody{ipc::TaskBody(&patch_clash_mode), [](declare::TypeRegistry& r) {
                                    return ipc::SignatureTypes{{ipc::text_of(r)}, profile::null_or_failure(r)};
                                  }});
}

}  // namespace cmd::clash_config
