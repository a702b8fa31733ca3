#pragma once

#include "runtime/mutex.hpp"

namespace profiles {

// Serialises profile switching and deletion, the DNS override, backup
// restore, parts of start-up and the exit save of the profiles layer. Taken
// before the profiles layer's own edit slot.
runtime::Mutex& operation_lock();

}  // namespace profiles
