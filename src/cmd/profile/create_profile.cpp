// create_profile: a local profile from the form's text or a remote one by
// one download, added to the list with its companions and saved.
#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "cmd/profile/signatures.hpp"
#include "cmd/profile/timer_refresh.hpp"
#include "cmd/profile_records.hpp"
#include "config/profiles/prfitem.hpp"
#include "config/profiles/store.hpp"
#include "feat/subscription/download.hpp"

namespace cmd::profile {
namespace {

// Goes with failures that come after the arguments have decoded; argument errors are sent as bare
// text without a code.
constexpr std::string_view kCode = "PROFILE_CREATE_FAILED";

// Moves five fields of the form into an otherwise default PrfItem, which from_create then takes as
// its input.
PrfItem create_input(ProfileCreate form) {
  PrfItem input;
  input.itype = std::move(form.itype);
  input.name = std::move(form.name);
  input.desc = std::move(form.desc);
  input.url = std::move(form.url);
  input.option = std::move(form.option);
  return input;
}

// Serves the creation and append steps. A failed save builds its own answer from the whole error
// chain.
ipc::Answer failure(const Error& error) { return ipc::reject_with(CommandFailure::coded_general_error(kCode, error)); }

runtime::Task<ipc::Answer> create_profile(const ipc::CallArgs& args) {
  Result<ProfileCreate> form = args.value<ProfileCreate>("item");
  if (!form.ok()) co_return ipc::reject_with(form.error().message());
  // The text may be absent, and then reaches from_create as nullopt and not as an error.
  Result<std::optional<std::string>> file_data = args.optional<std::string>("fileData");
  if (!file_data.ok()) co_return ipc::reject_with(file_data.error().message());

  PrfItem input = create_input(std::move(*form));
  // Handed over as a callable and not run here, since a local profile needs no download.
  prfitem::SubscriptionDownload download = &subscription::from_url;
  Result<PrfItem> created = co_await PrfItem::from_create(std::move(input), std::move(*file_data), std::move(download));
  if (!created.ok()) co_return failure(created.error());
  PrfItem item = std::move(created).value();
  // The item has to be in the list before save_file_locked writes it. A failed append ends the
  // call without a save.
  if (Status added = co_await profiles::append_item_locked(item); !added.ok()) co_return failure(added.error());
  if (Status saved = co_await profiles::save_file_locked(); !saved.ok()) {
    co_return ipc::reject_with(CommandFailure::coded_fmt(kCode, saved.error().chain()));
  }
  // Reached only after a successful save, so a failed creation leaves the timer as it was.
  co_await refresh_timer();
  co_return ipc::resolve_null();
}

}  // namespace

void add_create_profile(BodyMap& bodies) {
  bodies.emplace("create_profile", ipc::CommandBody{ipc::TaskBody(&create_profile), [](declare::TypeRegistry& r) {
                                                      // The second argument is nullable to match the
                                                      // optional fileData.
                                                      return ipc::SignatureTypes{{r.reference_of<ProfileCreate>(),
                                                                                  declare::nullable(ipc::text_of(r))},
                                                                                 null_or_failure(r)};
                                                    }});
}

}  // namespace cmd::profile
