/*
 * Records a trigger for the backup scheduler and wakes it, and builds the names of automatic
 * archives.
 */
#include "cmd/auto_backup_trigger.hpp"

#include "feat/backup/scheduler_state.hpp"

namespace executor {

void fill_pending_slot(std::uint8_t kind) {
  auto& state = auto_backup::scheduler_state();
  std::uint64_t wakes = 0;
  {
    std::lock_guard guard(state.lock);
    if (state.on_change == auto_backup::ChangeSwitch::Off) return;
    // With the switch neither Off nor On, the kind waits in a slot of its own.
    std::uint8_t& slot = state.on_change == auto_backup::ChangeSwitch::On ? state.pending_change : state.early_change;
    if (slot != auto_backup::kNoTrigger) return;
    slot = kind;
    wakes = ++state.wakes;
  }
  // Sent after the lock is released, so a woken reader needn't wait for it.
  state.wake.send(wakes);
}

}  // namespace executor

namespace backup {

std::string name_with_suffix(std::string_view name, std::string_view suffix) {
  // "a.tar.gz" with "merge" becomes "a.tar-auto-merge.gz".
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::string(name) + "-auto-" + std::string(suffix);
  return std::string(name.substr(0, dot)) + "-auto-" + std::string(suffix) + "." + std::string(name.substr(dot + 1));
}

}  // namespace backup
