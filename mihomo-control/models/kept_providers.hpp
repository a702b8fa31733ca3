#pragma once

#include <map>
#include <string>

#include "json/codec.hpp"
#include "json/text_reader.hpp"
#include "mihomo-control/models/provider.hpp"

namespace mihomo {

// GET /providers/proxies without the "Compatible" pseudo-providers and the
// vehicle types this client does not know. Their proxy lists, which repeat
// the core's proxies once per group, are passed over by their brackets and
// quotes, never decoded.
struct KeptProxyProviders {
  std::map<std::string, ProxyProvider> providers;
};

// Whether a provider of this vehicle type is kept.
bool kept_vehicle_type(const VehicleType& vehicle);

}  // namespace mihomo

template <>
struct json::Codec<mihomo::KeptProxyProviders> {
  static void read(TextReader& src, mihomo::KeptProxyProviders& out);
};
