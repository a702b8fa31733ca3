// patch_profile: the fields a partial record sets replace those of one
// stored profile and the list is saved; the running core is left alone.
#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "cmd/profile/signatures.hpp"
#include "cmd/profile/timer_refresh.hpp"
#include "cmd/profile_records.hpp"
#include "config/config.hpp"
#include "config/profiles/selection_restore.hpp"
#include "config/profiles/store.hpp"
#include "ipc/builtin_types.hpp"
#include "runtime/runtime_handle.hpp"

namespace cmd::profile {
namespace {

constexpr std::string_view kCode = "PROFILE_UPDATE_FAILED";

// The patch changes when or whether the timer updates the stored profile.
bool changes_timer_settings(const IProfiles& list, std::string_view uid, const PrfItem& patch) {
  if (!patch.option) return false;
  Result<const PrfItem*> stored = list.get_item(uid);
  if (!stored.ok()) return false;
  const std::optional<PrfOption>& option = (*stored)->option;
  const std::optional<std::uint64_t> interval = option ? option->update_interval : std::nullopt;
  const std::optional<bool> allow = option ? option->allow_auto_update : std::nullopt;
  return patch.option->update_interval != interval || patch.option->allow_auto_update != allow;
}

runtime::Task<ipc::Answer> patch_profile(const ipc::CallArgs& args) {
  Result<std::string> uid = args.value<std::string>("index");
  if (!uid.ok()) co_return ipc::reject_with(uid.error().message());
  Result<ProfilePatch> patch = args.value<ProfilePatch>("profile");
  if (!patch.ok()) co_return ipc::reject_with(patch.error().message());

  auto item = std::make_shared<const PrfItem>(std::move(*patch).into_item());
  const bool supersede_restore = item->selected.has_value();
  ProfilesLayer layer = co_await Config::profiles();
  const bool refresh = changes_timer_settings(*layer.latest(), *uid, *item);
  profiles::ProfilesChange change = [uid = *uid, item](IProfiles& copy) -> runtime::Task<Status> {
    co_return copy.patch_item(uid, *item);
  };
  Status patched = co_await profiles::modify_and_save(std::move(change));
  if (!patched.ok()) co_return ipc::reject_with(CommandFailure::coded_fmt(kCode, patched.error().chain()));
  // A stored selection list wins over a restore still sending the old one.
  if (supersede_restore) profiles::cancel_selection_restore();
  if (refresh) runtime::spawn(refresh_timer_after_patch(*uid));
  co_return ipc::resolve_null();
}

}  // namespace

void add_patch_profile(BodyMap& bodies) {
  bodies.emplace(
      "patch_profile",
      ipc::CommandBody{
          ipc::TaskBody(&patch_profile), [](declare::TypeRegistry& r) {
            return ipc::SignatureTypes{{ipc::text_of(r), r.reference_of<ProfilePatch>()}, null_or_failure(r)};
          }});
}

}  // namespace cmd::profile
