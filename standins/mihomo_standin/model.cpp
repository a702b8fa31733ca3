/*
 * Holds the proxies, groups and providers built from a parsed config and works out which member a
 * group uses. Nodes live in nodes_ by name, while order_ and the cached lists of listed_nodes_
 * follow each insertion and removal. A group's choice starts with members(), goes through now() to
 * the rule of its type, and chain() repeats that until it reaches a node that is no group. Delay
 * results enter through record_delay() and steer the later choices. changes_ counts state changes,
 * so that a group's cached reply text can be told from an outdated one.
 */
#include "mihomo_standin/model.hpp"

#include <algorithm>
#include <set>

#include "mihomo_standin/ascii.hpp"

namespace standin {
namespace {

constexpr std::size_t kHistoryLimit = 10;
constexpr int kNoDelay = 0xFFFF;

Node builtin(const std::string& name, const std::string& type, bool rejects) {
  Node node;
  node.spec.name = name;
  node.spec.type = type;
  node.spec.udp = true;
  node.id = new_uuid();
  node.rejects = rejects;
  return node;
}

}  // namespace

void DelayState::record(int delay, bool alive_now) {
  alive = alive_now;
  // The newest sample goes to the back, where last_delay_for() reads it; an eleventh sample pushes
  // out the oldest.
  history.push_back({rfc3339_nano(Clock::now()), delay});
  while (history.size() > kHistoryLimit) history.pop_front();
}

Model::Model(const CoreConfig& config) {
  add_node(builtin("DIRECT", "Direct", false));
  add_node(builtin("REJECT", "Reject", true));
  add_node(builtin("REJECT-DROP", "RejectDrop", true));
  add_node(builtin("PASS", "Pass", false));
  add_node(builtin("COMPATIBLE", "Compatible", false));
  global_members_ = {"DIRECT", "REJECT"};
  for (const auto& spec : config.proxies) {
    Node node;
    node.spec = spec;
    node.id = new_uuid();
    node.rejects = spec.type == "Reject";
    add_node(std::move(node));
    global_members_.push_back(spec.name);
  }
  // Groups come after the proxies, so order_ and global_members_ list adapters first.
  for (const auto& spec : config.groups) {
    Node node;
    node.spec.name = spec.name;
    node.spec.type = spec.type == GroupType::selector       ? "Selector"
                     : spec.type == GroupType::url_test     ? "URLTest"
                     : spec.type == GroupType::fallback     ? "Fallback"
                     : spec.type == GroupType::load_balance ? "LoadBalance"
                                                            : "Relay";
    node.group = std::make_shared<Group>();
    node.group->spec = spec;
    node.group->filter = NameFilter(spec.filter, spec.exclude_filter);
    // A configured GLOBAL is kept out of its own member list, which would otherwise lead back to
    // itself.
    if (spec.name != "GLOBAL") global_members_.push_back(spec.name);
    add_node(std::move(node));
  }
  // Checked only after the config's groups are in, so a GLOBAL from the config wins over the one
  // made here.
  if (!find("GLOBAL")) {
    Node global;
    global.spec.name = "GLOBAL";
    global.spec.type = "Selector";
    global.group = std::make_shared<Group>();
    global.group->spec.name = "GLOBAL";
    global.group->spec.proxies = global_members_;
    global.group->builtin = true;
    add_node(std::move(global));
  }
  for (const auto& spec : config.proxy_providers) proxy_providers_[spec.name].spec = spec;
  for (const auto& spec : config.rule_providers) rule_providers_[spec.name].spec = spec;
}

void Model::add_node(Node node) {
  // The name and the group flag are read before the node is moved from. A name already present has
  // its node replaced in place and keeps its old position in order_, so no name is listed twice.
  std::string name = node.spec.name;
  const bool group = node.group != nullptr;
  listed_nodes_.clear();
  auto [it, inserted] = nodes_.insert_or_assign(name, std::move(node));
  if (inserted) order_.push_back(name);
  if (group && inserted) group_order_.push_back(name);
}

Node* Model::find(const std::string& name) {
  auto it = nodes_.find(name);
  return it == nodes_.end() ? nullptr : &it->second;
}

const std::vector<Node*>& Model::nodes_of(const std::vector<std::string>& names) {
  // The cache key is the list's address, not its contents: pass only lists that outlive the cache
  // entry, never a temporary, and clear listed_nodes_ whenever such a list changes. The stored
  // pointers survive a rehash, since unordered_map doesn't move its elements, but not an erase.
  auto [it, inserted] = listed_nodes_.try_emplace(&names);
  if (inserted) {
    it->second.reserve(names.size());
    for (const auto& name : names) {
      if (Node* node = find(name)) it->second.push_back(node);
    }
  }
  return it->second;
}

// Groups are only made with the model, under names no proxy had (the config
// refuses those), so their order is that of the model's list; a provider
// proxy of the same name takes a group's place.
std::vector<std::string> Model::group_names() const {
  std::vector<std::string> out;
  for (const auto& name : group_order_) {
    if (nodes_.at(name).group) out.push_back(name);
  }
  return out;
}

namespace {

// `exclude-type` drops provider proxies whose adapter type is one of the
// listed names, compared without regard to letter case.
bool type_excluded(const std::string& exclude_type, const std::string& type) {
  if (exclude_type.empty()) return false;
  const std::string lowered = ascii_lower(type);
  std::size_t start = 0;
  while (true) {
    std::size_t bar = exclude_type.find('|', start);
    // Pieces are compared whole. With "Ss|Vmess" and type "VMess", the first bar is at 2, so "Ss"
    // is tried, then start becomes 3 and "Vmess" matches. Without a further bar, npos as the
    // length takes the rest of the text.
    std::string_view piece = std::string_view(exclude_type).substr(start, bar == std::string::npos ? bar : bar - start);
    if (ascii_lower(piece) == lowered) return true;
    if (bar == std::string::npos) return false;
    start = bar + 1;
  }
}

}  // namespace

std::vector<std::string> Model::members(const Group& group) const {
  // Proxies named directly in the group skip both the name filter and exclude-type; these apply
  // only to names that come from providers.
  std::vector<std::string> out = group.spec.proxies;
  for (const auto& provider_name : group.spec.use) {
    auto it = proxy_providers_.find(provider_name);
    if (it == proxy_providers_.end()) continue;
    for (const auto& name : it->second.proxies) {
      if (!group.filter.keeps(name)) continue;
      auto node = nodes_.find(name);
      if (node != nodes_.end() && type_excluded(group.spec.exclude_type, node->second.spec.type)) continue;
      out.push_back(name);
    }
  }
  // The choice functions call all.front(), so the list must never be empty.
  if (out.empty()) out.push_back("COMPATIBLE");
  return out;
}

std::string Model::test_url(const Group& group) const {
  // The group's own URL comes first, then that of the first provider in `use` that has one, then
  // the default.
  if (!group.spec.url.empty()) return group.spec.url;
  for (const auto& provider_name : group.spec.use) {
    auto it = proxy_providers_.find(provider_name);
    if (it != proxy_providers_.end() && !it->second.spec.health_check.url.empty()) {
      return it->second.spec.health_check.url;
    }
  }
  return std::string(kDefaultTestUrl);
}

bool Model::alive_for(const Node& node, const std::string& url) const {
  // A result for this very URL outranks the general state. A node never tested counts as alive,
  // because DelayState starts that way.
  auto it = node.extra.find(url);
  if (it != node.extra.end()) return it->second.alive;
  return node.state.alive;
}

int Model::last_delay_for(const Node& node, const std::string& url) const {
  auto it = node.extra.find(url);
  // Without a usable sample for this URL the delay is 65535, so a measured member below that wins
  // the comparison; the general state's delay is not used instead.
  if (it == node.extra.end() || !it->second.alive || it->second.history.empty()) return kNoDelay;
  int delay = it->second.history.back().delay;
  return delay == 0 ? kNoDelay : delay;
}

std::string Model::url_test_choice(Group& group, const std::vector<std::string>& all) {
  std::string url = test_url(group);
  auto alive = [&](const std::string& name) {
    const Node* node = find(name);
    return node && alive_for(*node, url);
  };
  auto delay = [&](const std::string& name) {
    const Node* node = find(name);
    return node ? last_delay_for(*node, url) : kNoDelay;
  };
  // A dead pin is passed over but stays set, so it takes effect again once the member is alive;
  // fallback_choice() clears it instead.
  if (!group.fixed.empty() && std::count(all.begin(), all.end(), group.fixed) && alive(group.fixed)) {
    return group.fixed;
  }
  std::string fast = all.front();
  int best = delay(fast);
  for (const auto& name : all) {
    if (!alive(name)) continue;
    // Strictly less, so on equal delays the earlier member stays.
    if (delay(name) < best) {
      fast = name;
      best = delay(name);
    }
  }
  // The previous choice stays while it is within the tolerance of the best, which stops flapping
  // between close members. With tolerance 50 and the last choice at 180, a best of 140 keeps it
  // (180 <= 190), while a best of 120 replaces it (180 > 170).
  bool keep = !group.fastest.empty() && std::count(all.begin(), all.end(), group.fastest) && alive(group.fastest) &&
              delay(group.fastest) <= best + group.spec.tolerance;
  if (!keep) group.fastest = fast;
  return group.fastest;
}

std::string Model::fallback_choice(Group& group, const std::vector<std::string>& all) {
  std::string url = test_url(group);
  auto alive = [&](const std::string& name) {
    const Node* node = find(name);
    return node && alive_for(*node, url);
  };
  if (!group.fixed.empty() && std::count(all.begin(), all.end(), group.fixed)) {
    if (alive(group.fixed)) return group.fixed;
    group.fixed.clear();  // a dead pin is dropped
  }
  for (const auto& name : all) {
    if (alive(name)) return name;
  }
  // With no member alive the first one is still returned, so the caller gets a name to try.
  return all.front();
}

std::string Model::now(Node& group_node) { return now(group_node, members(*group_node.group)); }

std::string Model::now(Node& group_node, const std::vector<std::string>& all) {
  Group& group = *group_node.group;
  switch (group.spec.type) {
    case GroupType::selector:
      // A selected name that is empty or has left the member list falls back to the first member;
      // the stored choice stays and applies again if the name returns.
      if (std::count(all.begin(), all.end(), group.selected)) return group.selected;
      return all.front();
    case GroupType::url_test:
      return url_test_choice(group, all);
    case GroupType::fallback:
      return fallback_choice(group, all);
    case GroupType::load_balance:
    case GroupType::relay:
      return {};
  }
  return {};
}

std::vector<std::string> Model::chain(const std::string& name) {
  std::vector<std::string> outer;
  std::set<std::string> seen;
  std::string current = name;
  while (true) {
    outer.push_back(current);
    Node* node = find(current);
    // The name is pushed before this test, so the last entry may be an adapter, an unknown name or
    // a group met for the second time. The seen set ends groups that refer to each other.
    if (!node || !node->group || !seen.insert(current).second) break;
    node->group->last_used = Clock::now();
    std::string next = now(*node);
    // now() gives nothing for LoadBalance, so the first live member stands in. If none is alive,
    // or for a Relay, the chain ends on the group itself.
    if (next.empty() && node->group->spec.type == GroupType::load_balance) {
      std::string url = test_url(*node->group);
      for (const auto& member : members(*node->group)) {
        Node* candidate = find(member);
        if (candidate && alive_for(*candidate, url)) {
          next = member;
          break;
        }
      }
    }
    if (next.empty()) break;
    current = next;
  }
  std::reverse(outer.begin(), outer.end());
  return outer;
}

void Model::replace_provider_proxies(ProxyProvider& provider, std::vector<ProxySpec> proxies) {
  for (const auto& name : provider.proxies) {
    auto it = nodes_.find(name);
    // A name that another provider has since taken over belongs to that provider's node and must
    // not be erased here.
    if (it == nodes_.end() || it->second.provider_name != provider.spec.name) continue;
    nodes_.erase(it);
    listed_nodes_.clear();
    order_.erase(std::remove(order_.begin(), order_.end(), name), order_.end());
  }
  provider.proxies.clear();
  // provider.proxies may itself be a cached list and has just been emptied, so the cache goes even
  // if no node was erased.
  listed_nodes_.clear();
  for (auto& spec : proxies) {
    Node node;
    node.spec = std::move(spec);
    node.id = new_uuid();
    node.provider_name = provider.spec.name;
    node.rejects = node.spec.type == "Reject";
    provider.proxies.push_back(node.spec.name);
    add_node(std::move(node));
  }
  provider.updated_at = Clock::now();
  ++changes_;
}

void Model::record_delay(Node& node, const std::string& url, int delay, bool expected) {
  node.state.record(delay, delay > 0);
  // An answer with an unexpected status still proves the node alive in general, but not for this
  // URL: delay 120 with expected false leaves state alive and extra[url] dead.
  node.extra[url].record(delay, delay > 0 && expected);
  node.record_text_at = 0;
  ++changes_;
}

void Model::set_choice(Group& group, std::string member) {
  // Membership isn't checked here; the choice functions ignore a name the group doesn't list.
  if (group.spec.type == GroupType::selector) group.selected = std::move(member);
  if (group.spec.type == GroupType::url_test || group.spec.type == GroupType::fallback) group.fixed = std::move(member);
  ++changes_;
}

void Model::unpin(Group& group) {
  group.fixed.clear();
  ++changes_;
}

bool Model::record_text_current(const Node& node) const {
  if (node.record_text_at == 0) return false;
  // If a group's text was written at count 7 and another node's delay raises changes_ to 8, the
  // group's text is outdated. An adapter's text stays current until record_delay() resets its own
  // mark to 0.
  return !node.group || node.record_text_at == changes_;
}

}  // namespace standin
