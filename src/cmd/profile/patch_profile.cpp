// patch_profile: the fields a partial record sets replace those of one
// stored profile and the list is saved; the running core is left alone.
#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "cmd/profile/signatures.hpp"
#include "cmd/profile_records.hpp"
#include "config/profiles/selection_restore.hpp"
#include "config/profiles/store.hpp"
#include "ipc/builtin_types.hpp"

namespace cmd::profile {
namespace {

constexpr std::string_view kCode = "PROFILE_UPDATE_FAILED";

runtime::Task<ipc::Answer> patch_profile(const ipc::CallArgs& args) {
  Result<std::string> uid = args.value<std::string>("index");
  if (!uid.ok()) co_return ipc::reject_with(uid.error().message());
  Result<ProfilePatch> patch = args.value<ProfilePatch>("profile");
  if (!patch.ok()) co_return ipc::reject_with(patch.error().message());

  auto item = std::make_shared<const PrfItem>(std::move(*patch).into_item());
  const bool supersede_restore = item->selected.has_value();
  profiles::ProfilesChange change = [uid = *uid, item](IProfiles& copy) -> runtime::Task<Status> {
    co_return copy.patch_item(uid, *item);
  };
  Status patched = co_await profiles::modify_and_save(std::move(change));
  if (!patched.ok()) co_return ipc::reject_with(CommandFailure::coded_fmt(kCode, patched.error().chain()));
  // A stored selection list wins over a restore still sending the old one.
  if (supersede_restore) profiles::cancel_selection_restore();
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
