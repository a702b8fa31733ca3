#pragma once

#include "config/profiles/profile_records.hpp"
#include "error/result.hpp"
#include "runtime/task.hpp"

namespace manager {

// Builds the runtime configuration from the profile list through the
// enhancement pipeline and leaves it as the runtime layer's draft.
runtime::Task<Status> generate_runtime(const IProfiles& profiles);

}  // namespace manager
