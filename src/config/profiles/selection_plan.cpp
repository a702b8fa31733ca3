/*
 * Weighs saved group and node records against snapshots of the core's proxies, and decides which
 * selections to send and which records to keep. It works on its arguments alone; sending and
 * saving are left to the caller. Groups in records are read through lookup_group, whose view
 * points into the snapshot, so the snapshot must outlive the view. An earlier snapshot lets the
 * plan treat a node absent from both as gone, not just slow to load.
 */
#include "config/profiles/selection_plan.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

namespace profiles {
namespace {

using mihomo::ProxyTypeKind;

bool is_selectable(const mihomo::Proxy& proxy) {
  if (!proxy.type.is_known()) return false;
  auto kind = proxy.type.value();
  return kind == ProxyTypeKind::Selector || kind == ProxyTypeKind::Fallback || kind == ProxyTypeKind::URLTest ||
         kind == ProxyTypeKind::LoadBalance;
}

bool contains(const std::vector<std::string>& members, std::string_view name) {
  return std::find(members.begin(), members.end(), name) != members.end();
}

// A missing list and an empty one count the same: neither says anything about which nodes the
// group has.
bool has_members(const GroupView& view) { return view.members != nullptr && !view.members->empty(); }

std::string optional_text(const std::optional<TriStr>& text) {
  return text ? fmt::format("Some(\"{}\")", text->view()) : "None";
}

}  // namespace

std::string SelectedNodesPlan::debug() const {
  std::vector<std::string> records;
  for (const auto& record : selected) {
    records.push_back(
        fmt::format("PrfSelected {{ name: {}, now: {} }}", optional_text(record.name), optional_text(record.now)));
  }
  std::vector<std::string> pairs;
  for (const auto& [group, node] : activations) pairs.push_back(fmt::format("(\"{}\", \"{}\")", group, node));
  return fmt::format("SelectedNodesPlan {{ selected: [{}], activations: [{}], repaired_count: {} }}",
                     fmt::join(records, ", "), fmt::join(pairs, ", "), repaired_count);
}

// An empty result means the group is absent; a view with null members means it exists without a
// list. The members are not copied.
std::optional<GroupView> lookup_group(const mihomo::Proxies& snapshot, const std::string& group) {
  auto found = snapshot.proxies.find(group);
  if (found == snapshot.proxies.end()) return std::nullopt;
  const auto& proxy = found->second;
  return GroupView{proxy.all ? &*proxy.all : nullptr, proxy.now, is_selectable(proxy)};
}

// Gives a replacement only while GLOBAL sits on DIRECT or REJECT. With members DIRECT, HK, Auto,
// where Auto is a visible URLTest group and HK a plain node, the first pass returns Auto; without
// Auto the second returns HK.
std::optional<std::string> global_group_member(const mihomo::Proxies& snapshot) {
  auto global = snapshot.proxies.find("GLOBAL");
  if (global == snapshot.proxies.end() || !global->second.now) return std::nullopt;
  if (*global->second.now != "DIRECT" && *global->second.now != "REJECT") return std::nullopt;
  if (!global->second.all) return std::nullopt;
  for (const auto& member : *global->second.all) {
    auto entry = snapshot.proxies.find(member);
    if (entry != snapshot.proxies.end() && entry->second.hidden != true && is_selectable(entry->second)) return member;
  }
  for (const auto& member : *global->second.all) {
    if (member != "DIRECT" && member != "REJECT") return member;
  }
  return std::nullopt;
}

bool has_invalid_selection(const std::vector<PrfSelected>& records, const mihomo::Proxies& snapshot) {
  for (const auto& record : records) {
    if (!record.name || !record.now) continue;
    auto view = lookup_group(snapshot, std::string(record.name->view()));
    if (!view || !has_members(*view) || !contains(*view->members, record.now->view())) return true;
  }
  return false;
}

SelectedNodesPlan build_selection_plan(const std::vector<PrfSelected>& records, const mihomo::Proxies& current,
                                       const mihomo::Proxies* earlier) {
  std::vector<bool> kept(records.size(), false);
  std::set<std::string> seen;
  // Walking backwards lets the last record of a name win, while the later forward loop keeps the
  // saved order.
  for (std::size_t i = records.size(); i-- > 0;) {
    if (!records[i].name) continue;
    if (seen.insert(std::string(records[i].name->view())).second) kept[i] = true;
  }
  SelectedNodesPlan plan;
  // Counts duplicates and nameless records: A→x, B→y, A→z and one without a name give 4 - 2 = 2.
  plan.repaired_count = records.size() - seen.size();
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!kept[i]) continue;
    const PrfSelected& record = records[i];
    if (!record.now) {
      ++plan.repaired_count;
      continue;
    }
    std::string group(record.name->view());
    std::string node(record.now->view());
    auto view = lookup_group(current, group);
    if (!view) {
      // A group is dropped as gone only when both snapshots lack it; with no earlier snapshot the
      // record stays.
      if (earlier && !lookup_group(*earlier, group)) {
        ++plan.repaired_count;
        continue;
      }
      plan.selected.push_back(record);
      continue;
    }
    if (!has_members(*view)) {
      plan.selected.push_back(record);
      continue;
    }
    const auto& members = *view->members;
    if (view->selectable) {
      if (contains(members, node)) {
        plan.selected.push_back(record);
        // An absent current node also differs from the saved one, so the selection is sent then
        // too.
        if (view->now != node) plan.activations.emplace_back(group, node);
        continue;
      }
      std::optional<GroupView> before = earlier ? lookup_group(*earlier, group) : std::nullopt;
      // The record stays unless the earlier snapshot also listed members without this node. If x
      // is saved, both snapshots list a and b, and a is current, the record becomes a with one
      // repair and no activation.
      if (!earlier || !before || !has_members(*before) || contains(*before->members, node)) {
        plan.selected.push_back(record);
        continue;
      }
      ++plan.repaired_count;
      if (view->now && contains(members, *view->now)) plan.selected.push_back(PrfSelected{record.name, *view->now});
      continue;
    }
    // The core picks the node in such a group, so its current member wins over the saved one and
    // nothing is sent.
    std::optional<std::string> candidate;
    if (view->now && contains(members, *view->now)) {
      candidate = view->now;
    } else if (contains(members, node)) {
      candidate = node;
    }
    if (!candidate) {
      ++plan.repaired_count;
      continue;
    }
    if (*candidate != node) ++plan.repaired_count;
    plan.selected.push_back(PrfSelected{record.name, *candidate});
  }
  return plan;
}

// A group the core has not loaded counts as pending too. Duplicate names are not merged here.
std::vector<std::string> pending_selection_groups(const std::vector<PrfSelected>& records,
                                                  const mihomo::Proxies& snapshot) {
  std::vector<std::string> pending;
  for (const auto& record : records) {
    if (!record.name || !record.now) continue;
    auto view = lookup_group(snapshot, std::string(record.name->view()));
    if (view && view->now && *view->now == record.now->view()) continue;
    pending.emplace_back(record.name->view());
  }
  return pending;
}

}  // namespace profiles
