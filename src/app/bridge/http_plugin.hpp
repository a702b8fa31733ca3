#pragma once

#include "app/bridge/page_bridge.hpp"

namespace bridge {

// One HTTP(S) request of a page, within the call's URL scopes; redirects are
// followed over http and https only.
Result<std::string> http_fetch(const PluginRequest& request);

}  // namespace bridge
