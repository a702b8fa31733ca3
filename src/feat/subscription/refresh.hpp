#pragma once

#include <optional>
#include <string>

#include "config/profiles/profile_records.hpp"
#include "error/result.hpp"
#include "runtime/task.hpp"

namespace subscription {

inline constexpr std::string_view kSourceChangedText = "profile source changed during refresh";

// Downloads the remote profile `uid` again (by the ladder of routes) and
// stores the answer in its item and file, unless the item stopped being
// the remote subscription of `url` meanwhile. `option` wins over the item's
// stored option for this download. A manual refresh reports a download that
// failed on every route with a notice.
runtime::Task<Status> perform_profile_update(std::string uid, std::string url, std::optional<PrfOption> item_option,
                                             std::optional<PrfOption> option, bool manual);

}  // namespace subscription
