#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/profiles/profile_records.hpp"

// A downloaded subscription before it becomes a profile item, and the
// parts of the item it gives.
namespace prfitem {

struct FetchedProfile {
  std::string url;  // the subscription URL as requested (mended)
  std::optional<PrfExtra> extra;
  std::optional<std::uint64_t> update_interval;  // minutes
  std::optional<std::string> file_name;
  std::optional<std::string> home;
  std::string text;
};

// What a new remote item stores of a download: the option record holds only
// the update interval, allow_auto_update and the five companion uids.
struct RemoteParts {
  std::optional<PrfExtra> extra;
  std::optional<TriStr> home;
  PrfOption option;
  std::uint64_t updated = 0;
  std::string file_data;
};

}  // namespace prfitem
