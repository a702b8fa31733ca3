// ProxyViewV1::build, in this order: split the core's entries into groups and
// core-level nodes; give the nodes their records ("c:N", name order), then
// the providers' proxies ("p:P:J"); take GLOBAL out; the groups of the
// runtime order, then the rest by name; DIRECT, the standalone list and the
// states. The lists and member resolution live in lists.cpp and
// group_view.cpp.

#include <array>
#include <charconv>

#include "proxy-view/group_view.hpp"
#include "proxy-view/lists.hpp"

namespace proxy_view {
namespace {

constexpr std::string_view kGlobal = "GLOBAL";
constexpr std::array<std::string_view, 2> kStandaloneHead = {"DIRECT", "REJECT"};

// "c:N" and "p:P:J", decimal without leading zeros; short enough to stay
// inside the TriStr.
TriStr core_record_id(std::size_t position) {
  char text[32] = {'c', ':'};
  char* end = std::to_chars(text + 2, text + sizeof text, position).ptr;
  return TriStr(std::string_view(text, static_cast<std::size_t>(end - text)));
}

TriStr provider_record_id(std::size_t provider, std::size_t position) {
  char text[48] = {'p', ':'};
  // One byte kept back for the separator, so no outcome of the first
  // conversion can put it past the end.
  char* end = std::to_chars(text + 2, text + sizeof text - 1, provider).ptr;
  *end++ = ':';
  end = std::to_chars(end, text + sizeof text, position).ptr;
  return TriStr(std::string_view(text, static_cast<std::size_t>(end - text)));
}

ProxyNodeView node_view(TriStr id, TriStr name, CoreProxySnapshot&& snapshot, ProxyNodeSource source) {
  ProxyNodeView view;
  view.record_id = std::move(id);
  view.name = std::move(name);
  view.proxy_type = std::move(snapshot.proxy_type);
  view.history = std::move(snapshot.history);
  view.id = std::move(snapshot.id);
  view.hidden = snapshot.hidden;
  view.icon = std::move(snapshot.icon);
  view.test_url = std::move(snapshot.test_url);
  view.capabilities = {snapshot.udp, snapshot.xudp, snapshot.tfo, snapshot.mptcp, snapshot.smux};
  view.source = std::move(source);
  return view;
}

// Moves every entry with a member list into the group map; the rest stay.
GroupMap take_groups(std::map<TriStr, CoreProxySnapshot, std::less<>>& proxies) {
  GroupMap groups;
  for (auto it = proxies.begin(); it != proxies.end();) {
    auto next = std::next(it);
    if (it->second.all) groups.insert(groups.end(), proxies.extract(it));
    it = next;
  }
  return groups;
}

void add_core_records(std::map<TriStr, CoreProxySnapshot, std::less<>>&& nodes, MemberLookup& lookup,
                      RecordMap& records) {
  lookup.core_record_ids.reserve(nodes.size());
  std::size_t position = 0;
  for (auto& [name, snapshot] : nodes) {
    TriStr id = core_record_id(position++);
    lookup.core_record_ids.append(name, id);
    ProxyNodeSource source{ProxyNodeSource::Core{name}};
    records.emplace(id, node_view(id, name, std::move(snapshot), std::move(source)));
  }
}

ProxyProviderView provider_view(std::size_t p, TriStr provider_name, CoreProviderSnapshot&& provider,
                                MemberLookup& lookup, RecordMap& records) {
  ProxyProviderView view;
  view.proxy_record_ids.reserve(provider.proxies.size());
  std::size_t j = 0;
  for (CoreProxySnapshot& proxy : provider.proxies) {
    TriStr id = provider_record_id(p, j++);
    lookup.provider_candidates.add(proxy.name, {provider_name, id});
    view.proxy_record_ids.push_back(id);
    TriStr name = std::move(proxy.name);
    ProxyNodeSource source{ProxyNodeSource::Provider{provider_name, name}};
    records.emplace(id, node_view(id, std::move(name), std::move(proxy), std::move(source)));
  }
  view.name = std::move(provider_name);
  view.vehicle_type = provider.vehicle_type;
  view.updated_at = std::move(provider.updated_at);
  view.subscription_info = provider.subscription_info;
  return view;
}

std::vector<TriStr> sorted_names(const GroupMap& groups) {
  std::vector<TriStr> names;
  names.reserve(groups.size());
  for (const auto& entry : groups) names.push_back(entry.first);
  return names;
}

// Appends the views of the groups the runtime order names; true when it
// found at least one.
bool append_ordered_groups(ProxyViewV1& view, const std::vector<TriStr>& order, GroupMap& groups,
                           const MemberLookup& lookup) {
  bool matched = false;
  for (const TriStr& name : order) {
    auto found = groups.find(name.view());
    if (found == groups.end()) continue;
    auto entry = groups.extract(found);
    view.groups.push_back(group_view(std::move(entry.key()), std::move(entry.mapped()), lookup));
    matched = true;
  }
  return matched;
}

}  // namespace

ProxyViewV1 ProxyViewV1::build(ProxyViewInput input) {
  ProxyViewV1 view;
  MemberLookup lookup;
  lookup.records = &view.records;
  lookup.group_sources = std::move(input.group_sources);
  lookup.providers_available = input.providers_available;

  GroupMap groups = take_groups(input.proxies);
  add_core_records(std::move(input.proxies), lookup, view.records);
  if (input.providers_available) {
    std::size_t provider_proxies = 0;
    for (const auto& entry : input.providers) provider_proxies += entry.second.proxies.size();
    lookup.provider_candidates.reserve(provider_proxies);
    for (auto& [name, provider] : input.providers) {
      const std::size_t p = view.providers.size();
      view.providers.push_back(provider_view(p, name, std::move(provider), lookup, view.records));
    }
  }
  lookup.provider_candidates.seal();
  lookup.group_names = sorted_names(groups);
  lookup.index_names();

  if (auto global = groups.find(kGlobal); global != groups.end()) {
    auto entry = groups.extract(global);
    view.global = group_view(std::move(entry.key()), std::move(entry.mapped()), lookup);
  }
  view.groups.reserve(groups.size());
  const bool ordered = append_ordered_groups(view, input.group_order, groups, lookup);
  append_remaining_groups(view.groups, std::move(groups), lookup);
  view.order_source = ordered ? ProxyViewOrderSource::Runtime : ProxyViewOrderSource::Fallback;

  if (const TriStr* direct = lookup.core_record_ids.find("DIRECT")) view.direct = *direct;
  view.standalone = record_ids_for_names(kStandaloneHead, lookup.core_record_ids);
  append_standalone_ids(view.standalone, lookup.core_record_ids);
  view.provider_state = input.providers_available ? ProxyViewProviderState::Ready : ProxyViewProviderState::Unavailable;
  return view;
}

}  // namespace proxy_view
