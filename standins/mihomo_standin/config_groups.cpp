/*
 * Parses `proxy-groups` into GroupSpec values and checks every name they refer to. A first pass
 * over the raw YAML proves that each group has a name and that no group contains itself, directly
 * or through others. The second pass reads each group's keys, expands the include-all switches,
 * resolves members and providers, and settles the type and test interval. The second pass uses
 * names without checking them, so the graph check has to run first.
 */
#include "mihomo_standin/config_sections.hpp"

#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "mihomo_standin/config_fields.hpp"
#include "mihomo_standin/delay_test.hpp"
#include "mihomo_standin/name_filter.hpp"

namespace standin {
namespace {

using yaml::YamlValue;

// Matching is exact and case-sensitive. A group without a type arrives here as an empty string and
// is refused as unsupported.
Result<GroupType> group_type(const std::string& type) {
  if (type == "select") return GroupType::selector;
  if (type == "url-test") return GroupType::url_test;
  if (type == "fallback") return GroupType::fallback;
  if (type == "load-balance") return GroupType::load_balance;
  if (type == "relay") return GroupType::relay;
  return Error(fmt::format("unsupported type: {}", type));
}

Status read_group_keys(const YamlValue& item, GroupSpec& g) {
  QN_TRY(g.proxies, read_strings(item, "proxies"));
  QN_TRY(g.use, read_strings(item, "use"));
  QN_CHECK(assign(item, "url", g.url));
  QN_CHECK(assign(item, "interval", g.interval));
  QN_CHECK(assign(item, "timeout", g.timeout));
  QN_CHECK(assign(item, "lazy", g.lazy));
  QN_CHECK(assign(item, "tolerance", g.tolerance));
  QN_CHECK(assign(item, "max-failed-times", g.max_failed_times));
  QN_CHECK(assign(item, "strategy", g.strategy));
  QN_CHECK(assign(item, "expected-status", g.expected_status));
  QN_CHECK(assign(item, "filter", g.filter));
  QN_CHECK(assign(item, "exclude-filter", g.exclude_filter));
  QN_CHECK(assign(item, "exclude-type", g.exclude_type));
  QN_CHECK(assign(item, "hidden", g.hidden));
  QN_CHECK(assign(item, "icon", g.icon));
  QN_CHECK(assign(item, "disable-udp", g.disable_udp));
  // An explicitly empty status means the same as the default, so later code sees one spelling for
  // "any".
  if (g.expected_status.empty()) g.expected_status = "*";
  return {};
}

// Every group named and no group reachable from itself through `proxies`.
Status check_group_graph(const YamlValue* groups) {
  std::unordered_map<std::string, std::vector<std::string>> edges;
  std::vector<std::string> names;
  std::size_t index = 0;
  for (const auto& item : groups->as_sequence()) {
    if (!item.is_mapping()) return Error(fmt::format("proxy group {}: missing name", index));
    QN_TRY(auto name, read_string(item, "name"));
    if (!name || name->empty()) return Error(fmt::format("proxy group {}: missing name", index));
    QN_TRY(auto members, read_strings(item, "proxies"));
    // A repeated name overwrites the earlier edges here; parse_groups refuses the duplicate
    // afterwards.
    edges[*name] = std::move(members);
    names.push_back(*name);
    ++index;
  }
  // Kahn's algorithm over group-to-group edges; what remains is a loop.
  std::unordered_map<std::string, int> incoming;
  // Having an entry in `incoming` marks a name as a group still in play, so the loops below skip
  // members that are plain proxies or built-ins.
  for (const auto& name : names) incoming.emplace(name, 0);
  for (const auto& [name, members] : edges) {
    for (const auto& m : members) {
      // A member listed twice counts twice. The removal loop walks the same list and takes both
      // off again, so the counts balance.
      if (incoming.count(m)) ++incoming[m];
    }
  }
  std::vector<std::string> ready;
  for (const auto& [name, count] : incoming) {
    if (count == 0) ready.push_back(name);
  }
  while (!ready.empty()) {
    // Copied rather than referenced, because pop_back destroys the element and the name is still
    // needed below.
    std::string name = ready.back();
    ready.pop_back();
    incoming.erase(name);
    for (const auto& m : edges[name]) {
      auto it = incoming.find(m);
      // With A listing B, B listing A and C listing A, C starts at zero and is removed, which
      // lowers A from 2 to 1. Neither A nor B reaches zero, so the error names [A B].
      if (it != incoming.end() && --it->second == 0) ready.push_back(m);
    }
  }
  if (incoming.empty()) return {};
  std::vector<std::string> loop;
  // Walks `names` rather than the hash map, so the error lists groups in file order.
  for (const auto& name : names) {
    if (incoming.count(name)) loop.push_back(name);
  }
  return Error(
      fmt::format("loop is detected in ProxyGroup, please check following ProxyGroups: [{}]", fmt::join(loop, " ")));
}

}  // namespace

Result<std::vector<GroupSpec>> parse_groups(const YamlValue& root, const std::vector<ProxySpec>& proxies,
                                            const std::vector<ProxyProviderSpec>& providers) {
  std::vector<GroupSpec> out;
  const YamlValue* groups = root.get("proxy-groups");
  if (!groups || groups->is_null()) return out;
  if (!groups->is_sequence()) return Error("yaml: unmarshal errors:\n  cannot unmarshal into []map[string]any");
  // Guarantees that every item is a mapping with a non-empty name, which the unchecked
  // dereferences of `name` below depend on.
  QN_CHECK(check_group_graph(groups));
  std::unordered_set<std::string> known = {"DIRECT", "REJECT", "REJECT-DROP", "PASS", "COMPATIBLE"};
  for (const auto& p : proxies) known.insert(p.name);
  std::unordered_set<std::string> group_names;
  // Collected before any group is parsed, so a group may list one defined further down. Kept apart
  // from `known`, because the duplicate check below would otherwise refuse every group for
  // matching its own name.
  for (const auto& item : groups->as_sequence()) group_names.insert(scalar_text(*item.get("name")));
  std::unordered_set<std::string> provider_names;
  for (const auto& p : providers) provider_names.insert(p.name);
  std::unordered_set<std::string> seen;
  std::size_t index = 0;
  for (const auto& item : groups->as_sequence()) {
    GroupSpec g;
    g.name = scalar_text(*item.get("name"));
    // Captures `index` by reference, so each message carries the position of the current group,
    // counted from 0.
    auto fail = [&](std::string text) { return Error(fmt::format("proxy group[{}]: {}", index, text)); };
    auto checked = read_group_keys(item, g);
    if (!checked.ok()) return fail(checked.error().message());
    // Both patterns are checked before a NameFilter is built from them below.
    if (auto filter = NameFilter::check(g.filter); !filter.ok()) return fail(filter.error().message());
    if (auto filter = NameFilter::check(g.exclude_filter); !filter.ok()) return fail(filter.error().message());
    QN_TRY(auto include_all, read_bool(item, "include-all"));
    QN_TRY(auto all_proxies, read_bool(item, "include-all-proxies"));
    QN_TRY(auto all_providers, read_bool(item, "include-all-providers"));
    if (include_all.value_or(false) || all_proxies.value_or(false)) {
      // The core filters the proxies it includes by name, as it does a provider's.
      const NameFilter filter(g.filter, g.exclude_filter);
      for (const auto& p : proxies) {
        if (filter.keeps(p.name)) g.proxies.push_back(p.name);
      }
    }
    if (include_all.value_or(false) || all_providers.value_or(false)) {
      for (const auto& p : providers) g.use.push_back(p.name);
    }
    // Runs after the include-all expansion, so a group with just `include-all: true` passes,
    // unless there are no providers and the filter drops every proxy.
    if (g.proxies.empty() && g.use.empty()) return fail(g.name + ": `use` or `proxies` missing");
    for (const auto& member : g.proxies) {
      if (!known.count(member) && !group_names.count(member)) {
        return fail(fmt::format("{}: '{}' not found", g.name, member));
      }
    }
    for (const auto& provider : g.use) {
      if (!provider_names.count(provider)) return fail(fmt::format("{}: '{}' not found", g.name, provider));
    }
    QN_TRY(auto type, read_string(item, "type"));
    auto kind = group_type(type.value_or(""));
    if (!kind.ok()) return fail(kind.error().message());
    g.type = *kind;
    if (!parse_expected_status(g.expected_status)) return fail(g.name + ": expected status is invalid");
    bool tested = g.type == GroupType::url_test || g.type == GroupType::fallback || g.type == GroupType::load_balance;
    // Only a missing key gets the default: a written `interval: 0` stays 0, and so does a group
    // that has providers but no proxies.
    if (tested && g.interval == 0 && !g.proxies.empty() && !item.get("interval")) g.interval = 300;
    // A group may not reuse the name of a proxy, a built-in or an earlier group, since members are
    // looked up by name alone.
    if (known.count(g.name) || !seen.insert(g.name).second) {
      return Error(fmt::format("proxy group {}: the duplicate name", g.name));
    }
    out.push_back(std::move(g));
    ++index;
  }
  return out;
}

}  // namespace standin
