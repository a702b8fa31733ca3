/*
 * Names the two known triggers and writes another stored number in decimal, so 3 gives "3".
 */
#include "task/trigger.hpp"

namespace task {

std::string trigger_name(Trigger trigger) {
  switch (trigger) {
    case Trigger::Scheduled:
      return "Scheduled";
    case Trigger::Requested:
      return "Requested";
  }
  return std::to_string(static_cast<std::uint32_t>(trigger));
}

}  // namespace task
