#pragma once

#include "error/result.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "runtime/task.hpp"

namespace feat::proxy_view {

struct CoreQueries {
  Result<mihomo::Proxies> proxies;
  Result<mihomo::KeptProxyProviders> providers;
};

// GET /proxies and GET /providers/proxies at the same time, inside the
// caller's task; both run to their end whatever the other does, under the
// client's own time limits only.
runtime::Task<CoreQueries> join_core_queries(const mihomo::Mihomo& client);

}  // namespace feat::proxy_view
