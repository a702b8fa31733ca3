#pragma once

#include <optional>
#include <string>

#include "config/profiles/prfitem.hpp"
#include "config/profiles/remote_item.hpp"
#include "error/result.hpp"
#include "runtime/task.hpp"

namespace subscription {

// Downloads and checks a subscription by the given route; writes nothing.
// This is the download the profile layer's item creation is handed.
runtime::Task<Result<prfitem::FetchedProfile>> from_url(std::string url, std::optional<PrfOption> option,
                                                        DownloadProxy proxy);

}  // namespace subscription
