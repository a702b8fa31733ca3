#pragma once

#include <string>

#include "error/result.hpp"
#include "runtime/task.hpp"

namespace cmd::profile {

// Makes the profile `uid` current and brings the core onto it, as
// patch_profiles_config does; a request while another switch runs is
// dropped and counts as done. The failure carries the command's detail.
runtime::Task<Status> switch_profile(std::string uid);

}  // namespace cmd::profile
