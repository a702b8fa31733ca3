/*
 * Builds the small inputs and view records the tests start from, and turns results into plain
 * strings for comparison. The snapshot helpers make core proxies and put them into a
 * ProxyViewInput; the *_view_of helpers fill a record's identifying fields and leave the rest at
 * their defaults, for the test to set.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "proxy-view/input.hpp"
#include "proxy-view/record.hpp"

// Small snapshots of the core for the builder's tests.
namespace proxy_view::testing {

inline CoreProxySnapshot node(TriStr name, TriStr type = "Shadowsocks") {
  CoreProxySnapshot s;
  s.name = std::move(name);
  s.proxy_type = std::move(type);
  return s;
}

inline CoreProxySnapshot group(TriStr name, std::vector<TriStr> members, TriStr type = "Selector") {
  // A group is a node snapshot that also lists its members in all.
  CoreProxySnapshot s = node(std::move(name), std::move(type));
  s.all = std::move(members);
  return s;
}

inline void add(ProxyViewInput& input, CoreProxySnapshot snapshot) {
  // The key is copied before the snapshot is moved from. Adding the same name again replaces the
  // earlier snapshot.
  TriStr key = snapshot.name;
  input.proxies.insert_or_assign(std::move(key), std::move(snapshot));
}

// The name serves as the map key alone; the provider snapshot itself receives just its proxies.
inline void add_provider(ProxyViewInput& input, TriStr name, std::vector<CoreProxySnapshot> proxies) {
  CoreProviderSnapshot provider;
  provider.proxies = std::move(proxies);
  input.providers.insert_or_assign(std::move(name), std::move(provider));
}

inline ProxyGroupView group_view_of(TriStr name, TriStr type) {
  ProxyGroupView g;
  g.name = std::move(name);
  g.proxy_type = std::move(type);
  return g;
}

// The source is left for the test to set, since it depends on whether the node comes from the core
// or a provider.
inline ProxyNodeView node_view_of(TriStr record_id, TriStr name, TriStr type) {
  ProxyNodeView n;
  n.record_id = std::move(record_id);
  n.name = std::move(name);
  n.proxy_type = std::move(type);
  return n;
}

inline ProxyProviderView provider_view_of(TriStr name, ProxyProviderVehicleType vehicle) {
  ProxyProviderView p;
  p.name = std::move(name);
  p.vehicle_type = vehicle;
  return p;
}

template <class T>
std::string text_of(const T& value) {
  // The writer appends to this string, so it has to exist before the writer and outlive it.
  std::string out;
  json::Writer w(out);
  json::write_value(w, value);
  return out;
}

inline std::vector<std::string> names_of(const std::vector<ProxyGroupView>& groups) {
  std::vector<std::string> names;
  for (const auto& g : groups) names.push_back(g.name.str());
  return names;
}

inline std::vector<std::string> texts(const std::vector<TriStr>& list) {
  std::vector<std::string> out;
  for (const auto& t : list) out.push_back(t.str());
  return out;
}

}  // namespace proxy_view::testing
