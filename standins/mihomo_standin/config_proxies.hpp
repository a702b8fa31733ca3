#pragma once

#include <vector>

#include "mihomo_standin/config.hpp"
#include "yaml/value.hpp"

namespace standin {

// A `proxies:` list, of a config or of a provider file: each entry's type
// known and its required options present, names unique.
Result<std::vector<ProxySpec>> parse_proxy_list(const yaml::YamlValue* list);

}  // namespace standin
