/*
 * Holds one sidecar failure with a revision that grows on each change, and announces changes
 * through the application handle. Detail and revision change together under the lock, so
 * snapshot() never pairs an old detail with a new revision.
 */
#include "core/notify/sidecar_failure.hpp"

#include "core/notify/handle.hpp"

namespace notification {

const record::Table<SidecarFailureSnapshot>& SidecarFailureSnapshot::record_table() {
  using T = SidecarFailureSnapshot;
  using record::field;
  static const record::Table<T> table{
      {.name = "SidecarFailureSnapshot",
       .module_path = "app_lib::core::notify::notification",
       .doc = {" A removal has a revision too, so a delayed read cannot restore a resolved failure."}},
      {field<&T::revision>("revision"), field<&T::detail>("detail")}};
  return table;
}

SidecarFailureSlot& SidecarFailureSlot::global() {
  static SidecarFailureSlot slot;
  return slot;
}

// Counts as a change even if the detail is the same. From a fresh slot, set() gives revision 1 and
// a following clear() gives revision 2 without a detail.
void SidecarFailureSlot::set(std::string detail) {
  {
    std::lock_guard guard(lock_);
    ++state_.revision;
    state_.detail = std::move(detail);
  }
  handle::Handle::global().emit_event(handle::PendingFailuresChanged{});
}

void SidecarFailureSlot::clear() {
  {
    std::lock_guard guard(lock_);
    // Clearing an empty slot neither moves the revision nor sends an event, so repeated calls are
    // harmless.
    if (!state_.detail) return;
    state_.detail.reset();
    ++state_.revision;
  }
  handle::Handle::global().emit_event(handle::PendingFailuresChanged{});
}

SidecarFailureSnapshot SidecarFailureSlot::snapshot() const {
  std::lock_guard guard(lock_);
  return state_;
}

void set_sidecar_failure(std::string detail) { SidecarFailureSlot::global().set(std::move(detail)); }
void clear_sidecar_failure() { SidecarFailureSlot::global().clear(); }
SidecarFailureSnapshot sidecar_failure_snapshot() { return SidecarFailureSlot::global().snapshot(); }

}  // namespace notification
