#pragma once

#include <string>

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

// The same two replies as the core sent them, unread.
struct CoreReplyTexts {
  Result<std::string> proxies;
  Result<std::string> providers;
};
runtime::Task<CoreReplyTexts> fetch_core_replies(const mihomo::Mihomo& client);

// Both texts read into the builder's snapshots at the same time, with the
// failures join_core_queries would have given.
runtime::Task<CoreQueries> read_core_replies(CoreReplyTexts replies);

}  // namespace feat::proxy_view
