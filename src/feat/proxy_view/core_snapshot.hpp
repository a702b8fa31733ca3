#pragma once

#include <optional>

#include "mihomo-control/models/provider.hpp"
#include "mihomo-control/models/proxy.hpp"
#include "proxy-view/input.hpp"

// The core's records reduced to what the proxy view builder reads.
namespace feat::proxy_view {

// The record's own `name` is kept; the caller keys it as the core lists it.
::proxy_view::CoreProxySnapshot core_proxy_snapshot(mihomo::Proxy&& proxy);

// Nothing for providers the view leaves out: "Compatible" and vehicle types
// this client does not know.
std::optional<::proxy_view::CoreProviderSnapshot> core_provider_snapshot(mihomo::ProxyProvider&& provider);

}  // namespace feat::proxy_view
