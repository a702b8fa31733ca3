#include "proxy-view/current_node_view.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

namespace proxy_view {
namespace {

constexpr std::array<std::string_view, 3> kSelectable = {"Selector", "URLTest", "Fallback"};

ProxyGroupView* find_group(ProxyViewV1& view, std::string_view name) {
  if (view.global && view.global->name == name) return &*view.global;
  auto found = std::ranges::find_if(view.groups, [&](const ProxyGroupView& g) { return g.name == name; });
  return found == view.groups.end() ? nullptr : &*found;
}

std::string_view member_name(const ProxyMemberRef& ref) {
  return std::visit([](const auto& m) -> std::string_view { return m.name; }, ref.variant);
}

// The member the card shows as a group's current one: the first resolved
// member named as it.
std::vector<ProxyMemberRef>::iterator current_member(ProxyGroupView& group) {
  if (!group.now) return group.members.end();
  return std::ranges::find_if(group.members, [&](const ProxyMemberRef& ref) {
    return !std::holds_alternative<ProxyMemberRef::Unresolved>(ref.variant) && member_name(ref) == *group.now;
  });
}

// The group the card shows below `group`, when its current member is a
// selectable group.
ProxyGroupView* next_level(ProxyViewV1& view, ProxyGroupView& group) {
  auto now = current_member(group);
  if (now == group.members.end() || !std::holds_alternative<ProxyMemberRef::Group>(now->variant)) return nullptr;
  ProxyGroupView* next = find_group(view, *group.now);
  if (!next || std::ranges::find(kSelectable, next->proxy_type.view()) == kSelectable.end()) return nullptr;
  return next;
}

std::set<std::string_view> chain_of(ProxyViewV1& view, std::string_view start) {
  std::set<std::string_view> chain;
  for (ProxyGroupView* group = find_group(view, start); group && chain.insert(group->name).second;) {
    group = next_level(view, *group);
  }
  return chain;
}

// A level keeps its current member, the open one every member; any other
// group its header alone.
void keep_members(ProxyGroupView& group, const std::set<std::string_view>& chain, std::string_view open,
                  std::set<std::string_view>& records) {
  if (!chain.contains(group.name)) {
    std::vector<ProxyMemberRef>().swap(group.members);
    return;
  }
  if (group.name != open) {
    auto now = current_member(group);
    std::vector<ProxyMemberRef> current;
    if (now != group.members.end()) current.push_back(std::move(*now));
    group.members.swap(current);
  }
  for (const ProxyMemberRef& ref : group.members) {
    if (const auto* node = std::get_if<ProxyMemberRef::Node>(&ref.variant)) records.insert(node->record_id);
  }
}

}  // namespace

ProxyViewV1 current_node_view(ProxyViewV1& view, std::string_view group, std::string_view open) {
  // The chain's names point into the view's groups, which stay where they are.
  const std::set<std::string_view> chain = chain_of(view, group);
  std::set<std::string_view> wanted;
  if (view.direct) wanted.insert(*view.direct);
  if (view.global) keep_members(*view.global, chain, open, wanted);
  for (ProxyGroupView& g : view.groups) keep_members(g, chain, open, wanted);

  ProxyViewV1 card;
  card.schema_version = view.schema_version;
  card.order_source = view.order_source;
  card.provider_state = view.provider_state;
  for (std::string_view id : wanted) {
    auto found = view.records.find(id);
    if (found != view.records.end()) card.records.insert(view.records.extract(found));
  }
  card.global = std::move(view.global);
  card.direct = std::move(view.direct);
  card.groups = std::move(view.groups);
  return card;
}

}  // namespace proxy_view
