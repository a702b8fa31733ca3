#pragma once

#include <cstdint>

#include "error/result.hpp"
#include "feat/proxy_view/join_core_queries.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "proxy-view/record.hpp"
#include "proxy-view/runtime_group_sources.hpp"
#include "runtime/task.hpp"

namespace feat::proxy_view {

// What a poll of the view is built from, taken afresh but not yet read: the
// runtime record's group sources and the core's two replies as texts, with
// their fingerprint (inputs_fingerprint.hpp).
struct PolledInputs {
  ::proxy_view::RuntimeGroupSources sources;
  CoreReplyTexts replies;
  std::uint64_t fingerprint = 0;
};

// Fails as get_proxy_view does when the core's proxies cannot be fetched.
runtime::Task<Result<PolledInputs>> polled_inputs(const mihomo::Mihomo& client);

// The view of those inputs; fails as get_proxy_view does when the proxies
// reply cannot be read.
runtime::Task<Result<::proxy_view::ProxyViewV1>> view_from(PolledInputs inputs);

// Frees the replies aside and gives the heap back: for a poll answered
// without them.
void drop_unread(PolledInputs inputs);

}  // namespace feat::proxy_view
