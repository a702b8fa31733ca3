#pragma once

// The body of the front-end command `get_proxy_view`. Each call, afresh:
//   1. the runtime record's latest value (config store) — its document, if any;
//   2. the group order and sources of that document (running_group_sources);
//   3. GET /proxies and GET /providers/proxies together (join_core_queries.cpp);
//   4. the core's records as builder input (core_snapshot.cpp);
//   5. ProxyViewV1::build.
//
//   auto view = co_await feat::proxy_view::get_proxy_view(client);
//   if (!view) return CommandFailure{.detail = view.error().message()};
//   std::string text = co_await feat::proxy_view::view_text(std::move(*view));

#include <memory>
#include <string>

#include "error/result.hpp"
#include "feat/proxy_view/join_core_queries.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "proxy-view/record.hpp"
#include "proxy-view/runtime_group_sources.hpp"
#include "runtime/task.hpp"
#include "yaml/mapping.hpp"

namespace feat::proxy_view {

// Fails only when the core's proxies cannot be read, with the client's error
// unchanged (its message is the display text, "Failed Response, ...").
runtime::Task<Result<::proxy_view::ProxyViewV1>> get_proxy_view(std::shared_ptr<const mihomo::Mihomo> client);

// The same over a runtime configuration document the caller holds (none:
// empty group sources).
runtime::Task<Result<::proxy_view::ProxyViewV1>> proxy_view_of(const yaml::Mapping* config,
                                                               const mihomo::Mihomo& client);

// The group sources of the runtime record's latest value.
runtime::Task<::proxy_view::RuntimeGroupSources> running_group_sources();

// The view of those sources and the core's answers; fails as get_proxy_view.
Result<::proxy_view::ProxyViewV1> built_view(::proxy_view::RuntimeGroupSources sources, CoreQueries answers);

// The view's JSON text for the front end. The view itself, tens of
// thousands of records for a large subscription, is freed on a blocking
// thread afterwards rather than before the text is handed on.
runtime::Task<std::string> view_text(::proxy_view::ProxyViewV1 view);

}  // namespace feat::proxy_view
