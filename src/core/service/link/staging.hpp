#pragma once

#include <chrono>
#include <filesystem>

#include "core/manager/lifecycle/lifecycle_links.hpp"
#include "runtime/task.hpp"

namespace service {

// PUT /clash/stage-runtime inside the owner session; a second ask within
// `confirm_within` when the first got no usable answer. Never fails: every
// failure ends in Unanswered.
runtime::Task<manager::StageAttempt> stage_with_confirmation(std::filesystem::path runtime_file,
                                                             std::chrono::milliseconds confirm_within);

}  // namespace service
