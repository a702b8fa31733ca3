#pragma once

#include <string_view>

// The first content of the files of new items.
namespace prfitem::templates {

inline constexpr std::string_view kRules =
    "# Profile Enhancement Rules Template for Tarnwell\n\nprepend: []\n\nappend: []\n\ndelete: []\n";
inline constexpr std::string_view kProxies =
    "# Profile Enhancement Proxies Template for Tarnwell\n\nprepend: []\n\nappend: []\n\ndelete: []\n";
inline constexpr std::string_view kGroups =
    "# Profile Enhancement Groups Template for Tarnwell\n\nprepend: []\n\nappend: []\n\ndelete: []\n";
// The global "Merge" item keeps the node choices by default.
inline constexpr std::string_view kMergeFull =
    "# Profile Enhancement Merge Template for Tarnwell\n\nprofile:\n  store-selected: true\n";
inline constexpr std::string_view kMergeEmpty = "# Profile Enhancement Merge Template for Tarnwell\n\n";
inline constexpr std::string_view kScript =
    "// Define main function (script entry)\n\nfunction main(config, profileName) {\n  return config;\n}\n";
inline constexpr std::string_view kLocalProfile =
    "# Profile Template for Tarnwell\n\nproxies: []\n\nproxy-groups: []\n\nrules: []\n";

}  // namespace prfitem::templates
