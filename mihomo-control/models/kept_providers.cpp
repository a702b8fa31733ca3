#include "mihomo-control/models/kept_providers.hpp"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "json/decode.hpp"
#include "mihomo-control/models/json.hpp"

namespace mihomo {

bool kept_vehicle_type(const VehicleType& vehicle) {
  return vehicle.is_known() && vehicle.value() != VehicleTypeKind::Compatible;
}

namespace {

// A failure of a nested decode, which carries no position of this reader.
[[noreturn]] void fail_inside(json::TextReader& src, std::string_view provider, const Error& error) {
  src.fail("provider `" + std::string(provider) + "`: " + error.message());
}

// Whether a provider with this `vehicleType` value is kept; nothing when the
// value is no vehicle type (the record's own read reports it).
std::optional<bool> kept_by(const json::JsonValue& vehicle) {
  auto type = json::from_value<VehicleType>(vehicle);
  if (!type.ok()) return std::nullopt;
  return kept_vehicle_type(*type);
}

// One provider record: every field but `proxies` read through the record's
// own table; the proxy list decoded only when the provider is kept. The core
// writes `vehicleType` first, so the list is read in the same pass; after it,
// the list is kept as text until the type is known. Lists never decoded are
// passed over by their brackets alone: they are nearly all of a large reply.
std::optional<ProxyProvider> read_provider(json::TextReader& src, std::string_view name) {
  if (src.peek() != json::Token::Object) json::invalid_type(src, "struct ProxyProvider");
  json::JsonObject fields;
  std::optional<bool> kept;
  std::vector<Proxy> proxies;
  std::optional<std::string_view> unread_proxies;
  src.begin_object();
  std::string_view key;
  while (src.next_key(key)) {
    if (key != "proxies") {
      std::string owned(key);
      json::JsonValue value = src.capture();
      if (owned == "vehicleType") kept = kept_by(value);
      fields.insert_or_assign(std::move(owned), std::move(value));
    } else if (kept == true) {
      json::read_value(src, proxies);
    } else if (kept == false) {
      src.skip_unchecked();
    } else {
      unread_proxies = src.skip_unchecked();
    }
  }
  auto provider = json::from_value<ProxyProvider>(json::JsonValue(std::move(fields)), json::KeyOrder::AsStored);
  if (!provider.ok()) fail_inside(src, name, provider.error());
  if (!kept_vehicle_type(provider->vehicle_type)) return std::nullopt;
  if (unread_proxies) {
    auto list = deserialize_json<std::vector<Proxy>>(*unread_proxies);
    if (!list.ok()) fail_inside(src, name, list.error());
    proxies = std::move(*list);
  }
  provider->proxies = std::move(proxies);
  return std::move(*provider);
}

}  // namespace

}  // namespace mihomo

void json::Codec<mihomo::KeptProxyProviders>::read(TextReader& src, mihomo::KeptProxyProviders& out) {
  if (src.peek() != Token::Object) invalid_type(src, "struct KeptProxyProviders");
  src.begin_object();
  std::string_view key;
  while (src.next_key(key)) {
    if (key != "providers") {
      src.skip();
      continue;
    }
    if (src.peek() != Token::Object) invalid_type(src, "a map");
    out.providers.clear();
    src.begin_object();
    std::string_view name;
    while (src.next_key(name)) {
      std::string owned(name);
      auto provider = mihomo::read_provider(src, owned);
      if (provider) out.providers.insert_or_assign(std::move(owned), std::move(*provider));
    }
  }
}
