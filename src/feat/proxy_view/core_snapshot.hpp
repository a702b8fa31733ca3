#pragma once

#include <functional>
#include <map>
#include <optional>

#include "error/result.hpp"
#include "mihomo-control/models/kept_providers.hpp"
#include "mihomo-control/models/provider.hpp"
#include "mihomo-control/models/proxy.hpp"
#include "proxy-view/input.hpp"
#include "proxy-view/runtime_group_sources.hpp"

// The core's records reduced to what the proxy view builder reads.
namespace feat::proxy_view {

// The record's own `name` is kept; the caller keys it as the core lists it.
::proxy_view::CoreProxySnapshot core_proxy_snapshot(mihomo::Proxy&& proxy);

// Nothing for providers the view leaves out: "Compatible" and vehicle types
// this client does not know.
std::optional<::proxy_view::CoreProviderSnapshot> core_provider_snapshot(mihomo::ProxyProvider&& provider);

using ProxySnapshots = std::map<TriStr, ::proxy_view::CoreProxySnapshot, std::less<>>;
using ProviderSnapshots = std::map<TriStr, ::proxy_view::CoreProviderSnapshot, std::less<>>;

// Every entry of /proxies under the name the core lists it by.
ProxySnapshots core_proxy_snapshots(mihomo::Proxies&& proxies);
// The providers the view keeps, by name.
ProviderSnapshots core_provider_snapshots(mihomo::KeptProxyProviders&& providers);

// The builder's input: the group sources, the entries of /proxies and the
// kept providers; a failed providers query leaves the providers unavailable.
::proxy_view::ProxyViewInput view_input(::proxy_view::RuntimeGroupSources sources, ProxySnapshots&& proxies,
                                        Result<ProviderSnapshots>&& providers);

}  // namespace feat::proxy_view
