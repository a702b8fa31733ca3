#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "mihomo_standin/config.hpp"
#include "mihomo_standin/name_filter.hpp"
#include "mihomo_standin/time_text.hpp"

namespace standin {

struct DelaySample {
  std::string time;
  int delay = 0;  // 0 marks a failed test
};

struct DelayState {
  bool alive = true;
  std::deque<DelaySample> history;  // oldest first, at most ten
  void record(int delay, bool alive_now);
};

struct Group {
  GroupSpec spec;
  bool builtin = false;  // the GLOBAL made when the config has none
  NameFilter filter;
  std::string selected;  // Selector choice
  std::string fixed;     // URLTest / Fallback pin
  std::string fastest;   // URLTest's sticky choice
  Clock::time_point last_used{};
};

// One entry of /proxies: an adapter, a built-in or a group.
struct Node {
  ProxySpec spec;
  std::string id;  // adapters only
  std::string provider_name;
  bool rejects = false;  // REJECT and REJECT-DROP never connect
  DelayState state;
  std::map<std::string, DelayState> extra;  // per test URL
  std::shared_ptr<Group> group;
  // The record's reply text as last written, and the model's change count
  // then (0: never written); see Model::record_text_current.
  std::string record_text;
  std::uint64_t record_text_at = 0;
};

struct ProxyProvider {
  ProxyProviderSpec spec;
  std::vector<std::string> proxies;
  Clock::time_point updated_at{};
  std::string subscription_userinfo;
};

struct RuleProvider {
  RuleProviderSpec spec;
  std::vector<std::string> entries;  // domains, CIDRs or rule lines, by behavior
  Clock::time_point updated_at{};
};

// Proxies, groups and providers as the running core holds them.
class Model {
 public:
  // Builds adapters, groups, GLOBAL and the built-ins of a parsed config;
  // providers start empty until loaded.
  explicit Model(const CoreConfig& config);

  Node* find(const std::string& name);
  const std::vector<std::string>& order() const { return order_; }
  // The nodes of the names in one of the model's own lists (order(), a
  // group's or provider's proxies, GLOBAL's members), in its order, names
  // without a node left out. Kept until a node is added or removed.
  const std::vector<Node*>& nodes_of(const std::vector<std::string>& names);
  std::unordered_map<std::string, Node>& nodes() { return nodes_; }

  // Members in order, providers expanded and filters applied; ["COMPATIBLE"]
  // when nothing is left.
  std::vector<std::string> members(const Group& group) const;
  // The member in use; empty for LoadBalance and Relay.
  std::string now(Node& group_node);
  // The same, given the group's members as members() lists them.
  std::string now(Node& group_node, const std::vector<std::string>& all);
  std::string test_url(const Group& group) const;
  std::vector<std::string> group_names() const;

  // The adapter a connection or a delay test through `name` ends on, with
  // the names passed on the way, innermost first.
  std::vector<std::string> chain(const std::string& name);

  void replace_provider_proxies(ProxyProvider& provider, std::vector<ProxySpec> proxies);
  std::map<std::string, ProxyProvider>& proxy_providers() { return proxy_providers_; }
  std::map<std::string, RuleProvider>& rule_providers() { return rule_providers_; }
  const std::vector<std::string>& global_members() const { return global_members_; }

  void record_delay(Node& node, const std::string& url, int delay, bool expected);
  // A Selector's choice or a URLTest / Fallback pin; other types keep none.
  void set_choice(Group& group, std::string member);
  void unpin(Group& group);

  // Whether a node's record text still shows its state. An adapter's record
  // shows only its own state; a group's shows others too (its members, the
  // one in use), so any change of state outdates it.
  bool record_text_current(const Node& node) const;
  std::uint64_t changes() const { return changes_; }
  bool alive_for(const Node& node, const std::string& url) const;
  int last_delay_for(const Node& node, const std::string& url) const;

 private:
  void add_node(Node node);
  std::string url_test_choice(Group& group, const std::vector<std::string>& all);
  std::string fallback_choice(Group& group, const std::vector<std::string>& all);

  std::unordered_map<std::string, Node> nodes_;
  std::vector<std::string> order_;        // built-ins, adapters, groups, GLOBAL
  std::vector<std::string> group_order_;  // the names groups were made with, in order
  std::unordered_map<const std::vector<std::string>*, std::vector<Node*>> listed_nodes_;
  std::vector<std::string> global_members_;
  std::map<std::string, ProxyProvider> proxy_providers_;
  std::map<std::string, RuleProvider> rule_providers_;
  std::uint64_t changes_ = 1;
};

}  // namespace standin
