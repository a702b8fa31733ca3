#include "config/current_profile.hpp"

#include <array>

namespace profiles {
namespace {

std::string_view or_name(const std::optional<TriStr>& uid, std::string_view name) { return uid ? uid->view() : name; }

}  // namespace

bool is_current_or_companion(const IProfiles& profiles, std::string_view uid) {
  if (!profiles.current) return false;
  if (uid == profiles.current->view()) return true;
  Result<const PrfItem*> current = profiles.get_item(profiles.current->view());
  if (!current.ok()) return false;
  const std::optional<PrfOption>& option = (*current)->option;
  const PrfOption none;
  const PrfOption& o = option ? *option : none;
  const std::array<std::string_view, 5> companions{or_name(o.merge, "Merge"), or_name(o.script, "Script"),
                                                   or_name(o.rules, "Rules"), or_name(o.proxies, "Proxies"),
                                                   or_name(o.groups, "Groups")};
  for (std::string_view name : companions) {
    if (uid == name) return true;
  }
  return false;
}

}  // namespace profiles
