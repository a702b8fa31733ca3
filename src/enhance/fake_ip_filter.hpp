#pragma once

#include <string>
#include <string_view>

namespace mihomo_yaml {

// Wraps the wildcard items of block-style fake-ip-filter lists ("*...",
// "+...", "...") in single quotes, so hand-edited copies of the text stay
// valid YAML; every line ends with "\n".
std::string quote_fake_ip_filter(std::string_view yaml_text);

}  // namespace mihomo_yaml
