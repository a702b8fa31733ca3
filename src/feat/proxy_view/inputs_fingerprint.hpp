#pragma once

#include <cstdint>

#include "feat/proxy_view/join_core_queries.hpp"
#include "proxy-view/runtime_group_sources.hpp"

namespace feat::proxy_view {

// A 64-bit hash of all the view is built from: the runtime configuration's
// group sources and the core's two replies as it sent them (a failed
// providers query counts as its own input). The build is pure, so equal
// inputs give the same view.
std::uint64_t inputs_fingerprint(const ::proxy_view::RuntimeGroupSources& sources, const CoreReplyTexts& replies);

}  // namespace feat::proxy_view
