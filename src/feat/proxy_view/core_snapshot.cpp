/*
 * Turns the core's proxy and provider records into the view builder's input. The single-record
 * functions move the texts out of records they are handed as rvalues, the map functions apply them
 * to whole replies, and view_input joins the results with the group sources. Whatever a reply left
 * absent stays absent here.
 */
#include "feat/proxy_view/core_snapshot.hpp"

#include <utility>
#include <vector>

namespace feat::proxy_view {
namespace pv = ::proxy_view;

namespace {

// An absent text stays absent and an empty one stays present but empty, so the two can still be
// told apart.
std::optional<TriStr> text_of(std::optional<std::string>&& text) {
  if (!text) return std::nullopt;
  return TriStr(std::move(*text));
}

// A missing list gives none, an empty list an empty vector; names keep their order and duplicates.
std::optional<std::vector<TriStr>> members_of(std::optional<std::vector<std::string>>&& all) {
  if (!all) return std::nullopt;
  std::vector<TriStr> members;
  members.reserve(all->size());
  for (std::string& name : *all) members.emplace_back(std::move(name));
  return members;
}

std::vector<pv::DelayHistory> history_of(std::vector<mihomo::DelayHistory>&& history) {
  std::vector<pv::DelayHistory> out;
  out.reserve(history.size());
  for (mihomo::DelayHistory& entry : history) out.push_back({TriStr(std::move(entry.time)), entry.delay});
  return out;
}

std::optional<pv::ProxyProviderVehicleType> kept_vehicle(const mihomo::VehicleType& vehicle) {
  // Has to come before value() is switched on: an unknown type has no kind to choose by.
  if (!vehicle.is_known()) return std::nullopt;
  switch (vehicle.value()) {
    case mihomo::VehicleTypeKind::HTTP:
      return pv::ProxyProviderVehicleType::Http;
    case mihomo::VehicleTypeKind::File:
      return pv::ProxyProviderVehicleType::File;
    case mihomo::VehicleTypeKind::Inline:
      return pv::ProxyProviderVehicleType::Inline;
    case mihomo::VehicleTypeKind::Compatible:
      return std::nullopt;
  }
  // Reached when the value matches no case above; such a provider is left out as well.
  return std::nullopt;
}

}  // namespace

pv::CoreProxySnapshot core_proxy_snapshot(mihomo::Proxy&& proxy) {
  pv::CoreProxySnapshot s;
  s.name = TriStr(std::move(proxy.name));
  s.proxy_type = TriStr(proxy.type.as_str());
  s.all = members_of(std::move(proxy.all));
  s.now = text_of(std::move(proxy.now));
  s.fixed = text_of(std::move(proxy.fixed));
  s.icon = text_of(std::move(proxy.icon));
  s.test_url = text_of(std::move(proxy.test_url));
  s.id = text_of(std::move(proxy.id));
  s.hidden = proxy.hidden;
  s.history = history_of(std::move(proxy.history));
  s.udp = proxy.udp;
  s.xudp = proxy.xudp;
  s.tfo = proxy.tfo;
  s.mptcp = proxy.mptcp;
  s.smux = proxy.smux;
  return s;
}

std::optional<pv::CoreProviderSnapshot> core_provider_snapshot(mihomo::ProxyProvider&& provider) {
  // Decided first, so a provider that is left out costs no conversion of its proxies.
  std::optional<pv::ProxyProviderVehicleType> vehicle = kept_vehicle(provider.vehicle_type);
  if (!vehicle) return std::nullopt;
  pv::CoreProviderSnapshot s;
  s.vehicle_type = *vehicle;
  s.updated_at = text_of(std::move(provider.updated_at));
  // Without subscription info in the reply, the snapshot's field stays unset.
  if (const auto& info = provider.subscription_info) {
    s.subscription_info = pv::ProxySubscriptionInfo{info->upload, info->download, info->total, info->expire};
  }
  s.proxies.reserve(provider.proxies.size());
  for (mihomo::Proxy& proxy : provider.proxies) s.proxies.push_back(core_proxy_snapshot(std::move(proxy)));
  return s;
}

ProxySnapshots core_proxy_snapshots(mihomo::Proxies&& proxies) {
  ProxySnapshots out;
  // The map key may differ from the record's own name, and the key decides the entry. The end hint
  // makes inserts cheap when keys arrive in ascending order; out of order they are slower but
  // still land correctly.
  for (auto& [key, proxy] : proxies.proxies)
    out.emplace_hint(out.end(), TriStr(key), core_proxy_snapshot(std::move(proxy)));
  return out;
}

ProviderSnapshots core_provider_snapshots(mihomo::KeptProxyProviders&& providers) {
  ProviderSnapshots out;
  for (auto& [name, provider] : providers.providers) {
    auto kept = core_provider_snapshot(std::move(provider));
    // With an HTTP, a Compatible and a File provider, the result holds two entries: the Compatible
    // one gave none.
    if (kept) out.emplace_hint(out.end(), TriStr(name), std::move(*kept));
  }
  return out;
}

pv::ProxyViewInput view_input(pv::RuntimeGroupSources sources, ProxySnapshots&& proxies,
                              Result<ProviderSnapshots>&& providers) {
  pv::ProxyViewInput input;
  input.group_order = std::move(sources.group_order);
  input.group_sources = std::move(sources.groups);
  input.proxies = std::move(proxies);
  // A failed providers query is no failure of the view: the view says so.
  input.providers_available = providers.ok();
  // Read only on success; otherwise the map stays empty, and providers_available tells that apart
  // from a core that has no providers.
  if (providers.ok()) input.providers = std::move(*providers);
  return input;
}

}  // namespace feat::proxy_view
