#pragma once

#include <functional>

#include "config/profiles/profile_records.hpp"
#include "draft/draft.hpp"
#include "error/result.hpp"
#include "runtime/task.hpp"

// Changes of the profile list: each runs on a copy of the committed list
// while the layer's edit slot is held and is committed only if nobody
// replaced the committed list meanwhile.
namespace profiles {

// A change of the list copy; an error commits nothing.
using ProfilesChange = std::function<runtime::Task<Status>(IProfiles&)>;

// Applies the change to a copy, writes the copy to profiles.yaml, commits
// it. When the commit is refused after the write, the committed list is
// written back so the file matches memory again.
runtime::Task<Status> modify_and_save(ProfilesLayer layer, ProfilesChange change);
// Writes the committed list to profiles.yaml again, for a change whose
// commit was refused after it had written its own copy; failures are logged.
runtime::Task<void> write_back_committed(ProfilesLayer layer);
// Writes the committed list to profiles.yaml under the edit slot.
runtime::Task<Status> save_file_locked(ProfilesLayer layer);
// Appends the item (writing its file_data to its file, see
// IProfiles::append_item); profiles.yaml is left to the next save. `item`
// must stay alive until the task ends; its uid stays readable afterwards.
runtime::Task<Status> append_item_locked(ProfilesLayer layer, PrfItem& item);

// The same three on the holder's profiles layer (Config::profiles).
runtime::Task<Status> modify_and_save(ProfilesChange change);
runtime::Task<Status> save_file_locked();
runtime::Task<Status> append_item_locked(PrfItem& item);

}  // namespace profiles

namespace init {

inline constexpr std::uint64_t kMinimumUpdateIntervalMinutes = 1440;

// Once per data home: raises automatic-update intervals shorter than a day
// to a day, then leaves the marker file. Refused while profiles.yaml is not
// loaded, so the marker is written only after a real run.
runtime::Task<Status> migrate_update_intervals(ProfilesLayer layer);
// The same on the holder's profiles layer; start-up runs it once.
runtime::Task<Status> migrate_update_intervals();

}  // namespace init
