// update_profile: the user's subscription update of one remote profile,
// with the core reload that follows it.
#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "cmd/profile/signatures.hpp"
#include "feat/subscription/update_profile.hpp"
#include "ipc/builtin_types.hpp"
#include "logging/log.hpp"

namespace cmd::profile {
namespace {

constexpr std::string_view kLogModule = "app_lib::cmd::profile";
using logging::LogCategory;

// Copies both arguments out of `args` before the first co_await, so nothing reads the reference
// after a suspension. A bad argument is rejected before any update starts.
runtime::Task<ipc::Answer> update_profile(const ipc::CallArgs& args) {
  Result<std::string> uid = args.value<std::string>("index");
  if (!uid.ok()) co_return ipc::reject_with(uid.error().message());
  Result<std::optional<PrfOption>> option = args.optional<PrfOption>("option");
  if (!option.ok()) co_return ipc::reject_with(option.error().message());
  // True marks an update the user asked for: it is not held back by the short debounce or by a
  // profile's allow_auto_update being false, as the timer's calls are.
  Status updated = co_await subscription::update_profile(std::move(*uid), std::move(*option), true);
  if (!updated.ok()) {
    QN_LOG_ERROR(LogCategory::Cmd, "update profile failed: {:#}", updated.error());
    // The front end gets a fixed code beside the changing detail, for example
    // PROFILE_UPDATE_FAILED with "profile source changed during refresh".
    co_return ipc::reject_with(CommandFailure::coded_general_error("PROFILE_UPDATE_FAILED", updated.error()));
  }
  co_return ipc::resolve_null();
}

}  // namespace

void add_update_profile(BodyMap& bodies) {
  bodies.emplace("update_profile",
                 ipc::CommandBody{ipc::TaskBody(&update_profile), [](declare::TypeRegistry& r) {
                                    // The types stand in argument order, `index` then `option`.
                                    return ipc::SignatureTypes{
                                        {ipc::text_of(r), declare::shape_of<std::optional<PrfOption>>(r)},
                                        null_or_failure(r)};
                                  }});
}

}  // namespace cmd::profile
