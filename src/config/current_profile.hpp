#pragma once

#include <string_view>

#include "config/profiles/profile_records.hpp"

namespace profiles {

// Whether the uid names the current profile or one of its five companions
// (its own merge, script, rules, proxies and groups items, or the global
// "Merge", "Script", "Rules", "Proxies", "Groups" where it names none).
// Exact comparisons only.
bool is_current_or_companion(const IProfiles& profiles, std::string_view uid);

}  // namespace profiles
