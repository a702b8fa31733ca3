/*
 * Lowers the slot's requested instant under its lock; an equal instant wakes nobody.
 */
#include "task/scheduled_task.hpp"

namespace task {
void request_run(RequestSlot<PlainRequest>& slot, Clock::time_point at) {
  slot.update([at](PlainRequest& request) {
    if (request && *request <= at) return false;
    request = at;
    return true;
  });
}

}  // namespace task
