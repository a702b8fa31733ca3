#pragma once

#include <cstdint>
#include <optional>

#include "config/profiles/profile_records.hpp"
#include "error/result.hpp"
#include "runtime/task.hpp"

// The route of a subscription download.
struct DownloadProxy {
  enum Kind : std::uint8_t {
    Direct = 0,
    ThroughCore = 1,    // the mixed port of the client's own core
    ThroughSystem = 2,  // the operating system's proxy settings
  };
  Kind kind = Direct;

  // self_proxy wins over with_proxy; unset switches count as false.
  static DownloadProxy from_option(const std::optional<PrfOption>& option);
  bool operator==(const DownloadProxy&) const = default;
};

namespace prfitem {

// The companion option record of a new profile: the given update interval
// and companion uids, with a new companion item appended to `layer` for each
// uid the given option lacks (merge, script, rules, proxies, groups).
runtime::Task<Result<PrfOption>> create_companion_items(ProfilesLayer layer, std::optional<PrfOption> option);
// Appends a companion item with its file; returns its uid.
runtime::Task<Result<TriStr>> append_companion_item(ProfilesLayer layer, PrfItem item);

// A subscription's web page address: after trimming white space, an
// absolute http or https URL with a host.
bool is_web_page_address(std::string_view text);

}  // namespace prfitem
