/*
 * Hands every caller one state, whose first construction is thread-safe.
 */
#include "feat/backup/scheduler_state.hpp"

namespace auto_backup {

SchedulerState& scheduler_state() {
  static SchedulerState state;
  return state;
}

}  // namespace auto_backup
