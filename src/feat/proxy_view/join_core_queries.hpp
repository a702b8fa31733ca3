#pragma once

#include "error/result.hpp"
#include "feat/proxy_view/core_snapshot.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "runtime/task.hpp"

namespace feat::proxy_view {

struct CoreQueries {
  Result<ProxySnapshots> proxies;
  Result<ProviderSnapshots> providers;
};

// GET /proxies and GET /providers/proxies at the same time, inside the
// caller's task; both run to their end whatever the other does, under the
// client's own time limits only. Each answer becomes the builder's snapshots
// as soon as it is in, while the other may still be on its way.
runtime::Task<CoreQueries> join_core_queries(const mihomo::Mihomo& client);

}  // namespace feat::proxy_view
