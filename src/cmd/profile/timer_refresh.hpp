#pragma once

#include <string>

#include "runtime/task.hpp"

namespace cmd::profile {

// Has the profile timer re-read the list; a failure is logged and passed
// over.
runtime::Task<void> refresh_timer();
// The same after a patch changed a profile's update settings; on success
// the front end hears that the profile's timer changed.
runtime::Task<void> refresh_timer_after_patch(std::string uid);

}  // namespace cmd::profile
