// The profile list operations on the holder's profiles layer.
#include "config/config.hpp"
#include "config/profiles/store.hpp"

namespace profiles {

// Fetches the layer and passes it to the overload that takes one; the differing argument list
// makes this a forward, not a recursion. The change is taken by value, so the coroutine owns it
// across the suspension.
runtime::Task<Status> modify_and_save(ProfilesChange change) {
  ProfilesLayer layer = co_await Config::profiles();
  co_return co_await modify_and_save(std::move(layer), std::move(change));
}

runtime::Task<Status> save_file_locked() {
  ProfilesLayer layer = co_await Config::profiles();
  co_return co_await save_file_locked(std::move(layer));
}

// The item is held by reference across suspensions, so the caller must keep it alive until the
// task has finished.
runtime::Task<Status> append_item_locked(PrfItem& item) {
  ProfilesLayer layer = co_await Config::profiles();
  co_return co_await append_item_locked(std::move(layer), item);
}

}  // namespace profiles

namespace init {

runtime::Task<Status> migrate_update_intervals() {
  ProfilesLayer layer = co_await Config::profiles();
  co_return co_await migrate_update_intervals(std::move(layer));
}

}  // namespace init

// All arguments are owned by the coroutine and moved onward, which leaves no reference to the
// caller's data.
runtime::Task<Result<PrfItem>> PrfItem::from_create(PrfItem input, std::optional<std::string> file_text,
                                                    prfitem::SubscriptionDownload download) {
  ProfilesLayer layer = co_await Config::profiles();
  co_return co_await from_create(std::move(layer), std::move(input), std::move(file_text), std::move(download));
}
