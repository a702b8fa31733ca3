#include "mihomo_standin/records.hpp"

#include <boost/json/array.hpp>

#include "mihomo_standin/inbound.hpp"
#include "mihomo_standin/providers.hpp"

namespace standin {
namespace json = boost::json;

namespace {

json::array history_array(const DelayState& state) {
  json::array out;
  for (const auto& sample : state.history) out.push_back(json::object{{"time", sample.time}, {"delay", sample.delay}});
  return out;
}

json::array string_array(const std::vector<std::string>& items) {
  json::array out;
  out.reserve(items.size());
  for (const auto& item : items) out.emplace_back(item);
  return out;
}

std::string updated_text(Clock::time_point t) { return t == Clock::time_point{} ? kZeroTime : rfc3339_nano(t); }

void add_group_fields(Model& model, Node& node, json::object& out) {
  Group& group = *node.group;
  auto all = model.members(group);
  GroupType type = group.spec.type;
  out["all"] = string_array(all);
  out["hidden"] = group.spec.hidden;
  out["icon"] = group.spec.icon;
  bool has_now = type == GroupType::selector || type == GroupType::url_test || type == GroupType::fallback;
  if (has_now) out["now"] = model.now(node);
  if (type != GroupType::selector && type != GroupType::relay) {
    out["testUrl"] = model.test_url(group);
    out["expectedStatus"] = group.spec.expected_status;
  }
  if (type == GroupType::url_test || type == GroupType::fallback) out["fixed"] = group.fixed;
  bool udp = type == GroupType::load_balance;
  if (has_now) {
    Node* current = model.find(std::string(out["now"].as_string()));
    udp = current && current->spec.udp;
  }
  if (type == GroupType::relay) udp = false;
  out["udp"] = udp && !group.spec.disable_udp;
}

}  // namespace

json::object proxy_record(Model& model, Node& node) {
  json::object extra;
  for (const auto& [url, state] : node.extra) {
    extra[url] = json::object{{"alive", state.alive}, {"history", history_array(state)}};
  }
  json::object out{{"name", node.spec.name},
                   {"type", node.spec.type},
                   {"alive", node.state.alive},
                   {"history", history_array(node.state)},
                   {"extra", std::move(extra)},
                   {"udp", node.spec.udp},
                   {"uot", node.spec.uot},
                   {"xudp", node.spec.xudp},
                   {"tfo", node.spec.tfo},
                   {"mptcp", node.spec.mptcp},
                   {"smux", node.spec.smux},
                   {"interface", node.spec.interface_name},
                   {"dialer-proxy", node.spec.dialer_proxy},
                   {"routing-mark", node.spec.routing_mark},
                   {"provider-name", node.provider_name}};
  if (node.group) {
    add_group_fields(model, node, out);
  } else {
    out["id"] = node.id;
  }
  return out;
}

json::object proxy_provider_record(Model& model, ProxyProvider& provider) {
  json::array proxies;
  for (const auto& name : provider.proxies) {
    if (Node* node = model.find(name)) proxies.push_back(proxy_record(model, *node));
  }
  const HealthCheckSpec& hc = provider.spec.health_check;
  const char* vehicle = provider.spec.vehicle == Vehicle::http   ? "HTTP"
                        : provider.spec.vehicle == Vehicle::file ? "File"
                                                                 : "Inline";
  json::object out{{"name", provider.spec.name},
                   {"type", "Proxy"},
                   {"vehicleType", vehicle},
                   {"proxies", std::move(proxies)},
                   {"testUrl", hc.enable ? (hc.url.empty() ? std::string(kDefaultTestUrl) : hc.url) : ""},
                   {"expectedStatus", hc.expected_status},
                   {"updatedAt", updated_text(provider.updated_at)}};
  if (!provider.subscription_userinfo.empty()) {
    out["subscriptionInfo"] = subscription_info(provider.subscription_userinfo);
  }
  return out;
}

namespace {

json::object compatible_record(Model& model, const std::string& name, const std::vector<std::string>& members,
                               const std::string& test_url) {
  json::array proxies;
  for (const auto& member : members) {
    if (Node* node = model.find(member)) proxies.push_back(proxy_record(model, *node));
  }
  return {
      {"name", name},        {"type", "Proxy"},       {"vehicleType", "Compatible"}, {"proxies", std::move(proxies)},
      {"testUrl", test_url}, {"expectedStatus", "*"}, {"updatedAt", kZeroTime}};
}

}  // namespace

json::object proxy_providers_record(Model& model) {
  json::object providers;
  for (auto& [name, provider] : model.proxy_providers()) providers[name] = proxy_provider_record(model, provider);
  providers["default"] = compatible_record(model, "default", model.global_members(), "");
  for (const auto& name : model.group_names()) {
    Node* node = model.find(name);
    const GroupSpec& spec = node->group->spec;
    if (spec.proxies.empty() || node->group->builtin || providers.contains(name)) continue;
    // Select and relay groups run no health checks, so their provider has no URL.
    bool checked = spec.type != GroupType::selector && spec.type != GroupType::relay;
    providers[name] = compatible_record(model, name, spec.proxies, checked ? model.test_url(*node->group) : "");
  }
  return {{"providers", std::move(providers)}};
}

json::object rule_provider_record(const RuleProvider& provider) {
  const char* vehicle = provider.spec.vehicle == Vehicle::http   ? "HTTP"
                        : provider.spec.vehicle == Vehicle::file ? "File"
                                                                 : "Inline";
  json::object out{{"name", provider.spec.name},
                   {"type", "Rule"},
                   {"behavior", provider.spec.behavior},
                   {"format", provider.spec.format},
                   {"vehicleType", vehicle},
                   {"ruleCount", provider.entries.size()},
                   {"updatedAt", updated_text(provider.updated_at)}};
  if (provider.spec.vehicle == Vehicle::inline_payload) out["payload"] = string_array(provider.spec.payload);
  return out;
}

json::object rule_record(const RuleSpec& rule, std::size_t index) {
  bool geo = rule.type == "GeoIP" || rule.type == "GeoSite";
  return {
      {"index", index}, {"type", rule.type}, {"payload", rule.payload}, {"proxy", rule.target}, {"size", geo ? 0 : -1}};
}

json::object config_record(Engine& engine) {
  const Settings& s = engine.settings();
  Inbounds& inbounds = engine.inbounds();
  return {{"port", inbounds.bound_port(InboundKind::http)},
          {"socks-port", inbounds.bound_port(InboundKind::socks)},
          {"redir-port", 0},
          {"tproxy-port", 0},
          {"mixed-port", inbounds.bound_port(InboundKind::mixed)},
          {"tun", s.tun},
          {"tuic-server", s.tuic_server},
          {"ss-config", s.ss_config},
          {"vmess-config", s.vmess_config},
          {"authentication", s.authentication},
          {"skip-auth-prefixes", s.skip_auth_prefixes},
          {"lan-allowed-ips", s.lan_allowed_ips},
          {"lan-disallowed-ips", s.lan_disallowed_ips},
          {"allow-lan", s.allow_lan},
          {"bind-address", s.bind_address},
          {"inbound-tfo", s.inbound_tfo},
          {"inbound-mptcp", s.inbound_mptcp},
          {"mode", s.mode},
          {"unified-delay", s.unified_delay},
          {"log-level", level_name(s.log_level)},
          {"ipv6", s.ipv6},
          {"interface-name", s.interface_name},
          {"routing-mark", s.routing_mark},
          {"geox-url", s.geox_url},
          {"geo-auto-update", s.geo_auto_update},
          {"geo-update-interval", s.geo_update_interval},
          {"geodata-mode", s.geodata_mode},
          {"geodata-loader", s.geodata_loader},
          {"geosite-matcher", s.geosite_matcher},
          {"tcp-concurrent", s.tcp_concurrent},
          {"find-process-mode", s.find_process_mode},
          {"sniffing", s.sniffing},
          {"global-client-fingerprint", s.global_client_fingerprint},
          {"global-ua", s.global_ua},
          {"etag-support", s.etag_support},
          {"keep-alive-idle", s.keep_alive_idle},
          {"keep-alive-interval", s.keep_alive_interval},
          {"disable-keep-alive", s.disable_keep_alive}};
}

}  // namespace standin
