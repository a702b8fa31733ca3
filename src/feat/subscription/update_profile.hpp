#pragma once

#include <optional>
#include <string>

#include "config/profiles/profile_records.hpp"
#include "error/result.hpp"
#include "runtime/task.hpp"

namespace subscription {

// Updates a remote profile from its subscription when it is eligible (a
// manual update ignores allow_auto_update), then has the core load the
// regenerated configuration when the profile is current, or when a manual
// update fetched nothing. The timer passes manual false.
runtime::Task<Status> update_profile(std::string uid, std::optional<PrfOption> option, bool manual);

}  // namespace subscription
