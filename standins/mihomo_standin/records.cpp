/*
 * Builds the JSON replies of the control API from the Model and the Engine. Proxy records are
 * built as JSON objects, then kept as text in their Node, and the large replies are assembled by
 * joining those texts instead of serialising everything again. Provider replies first go through
 * provider_listings(), which puts real and Compatible providers into one ordered list. The
 * listings and text lists only borrow from the model, so they have to be used up before it
 * changes.
 */
#include "mihomo_standin/records.hpp"

#include <optional>
#include <unordered_map>

#include <boost/json/array.hpp>

#include "mihomo_standin/json_text.hpp"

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

// A default-constructed time stands for "never updated" and is written as kZeroTime.
std::string updated_text(Clock::time_point t) { return t == Clock::time_point{} ? kZeroTime : rfc3339_nano(t); }

void add_group_fields(Model& model, Node& node, json::object& out) {
  Group& group = *node.group;
  // Worked out once, because both the "all" list and the choice of the current member need it.
  auto all = model.members(group);
  GroupType type = group.spec.type;
  out["all"] = string_array(all);
  out["hidden"] = group.spec.hidden;
  out["icon"] = group.spec.icon;
  // Only these types have one current member to report. Load-balance and relay groups get no "now"
  // field.
  bool has_now = type == GroupType::selector || type == GroupType::url_test || type == GroupType::fallback;
  if (has_now) out["now"] = model.now(node, all);
  if (type != GroupType::selector && type != GroupType::relay) {
    out["testUrl"] = model.test_url(group);
    out["expectedStatus"] = group.spec.expected_status;
  }
  if (type == GroupType::url_test || type == GroupType::fallback) out["fixed"] = group.fixed;
  // Groups take UDP support from their type or current member. Load-balance starts as true; a type
  // with a current member copies that member's flag, or false when the name isn't found.
  // disable_udp then overrides a true result.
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
  // One entry per test URL, each with its own alive flag and history, separate from the node's
  // main state written below.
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
  // Groups get the group fields and no "id"; plain proxies get the "id" alone.
  if (node.group) {
    add_group_fields(model, node, out);
  } else {
    out["id"] = node.id;
  }
  return out;
}

// Returns a reference into the node, not a copy. It stays usable while the node lives, but its
// content changes when the record is next rewritten.
const std::string& proxy_record_text(Model& model, Node& node) {
  if (!model.record_text_current(node)) {
    node.record_text.clear();
    append_json_text(node.record_text, proxy_record(model, node));
    // Stamps the text with the model's change counter, the mark that ties it to the state it was
    // written from. Leaving this out would separate the text from its age.
    node.record_text_at = model.changes();
  }
  return node.record_text;
}

namespace {

// Every field of a provider record but its proxy list, which goes between
// `head` and `tail`.
struct ProviderListing {
  std::string name;
  json::object head;
  // Borrowed from the model or from a group's spec, so the list must outlive the listing.
  const std::vector<std::string>* members = nullptr;
  json::object tail;
};

ProviderListing real_listing(ProxyProvider& provider) {
  const HealthCheckSpec& hc = provider.spec.health_check;
  const char* vehicle = provider.spec.vehicle == Vehicle::http   ? "HTTP"
                        : provider.spec.vehicle == Vehicle::file ? "File"
                                                                 : "Inline";
  // The order of the initialisers is the order of the keys in the reply. testUrl is empty when the
  // health check is off, and kDefaultTestUrl when it is on without a URL of its own.
  ProviderListing out{provider.spec.name,
                      {{"name", provider.spec.name}, {"type", "Proxy"}, {"vehicleType", vehicle}},
                      &provider.proxies,
                      {{"testUrl", hc.enable ? (hc.url.empty() ? std::string(kDefaultTestUrl) : hc.url) : ""},
                       {"expectedStatus", hc.expected_status},
                       {"updatedAt", updated_text(provider.updated_at)}}};
  // The key is left out entirely when the provider has no subscription header.
  if (!provider.subscription_userinfo.empty()) {
    out.tail["subscriptionInfo"] = subscription_info(provider.subscription_userinfo);
  }
  return out;
}

// Keeps a pointer to `members`, so passing a temporary vector would leave the listing dangling.
ProviderListing compatible_listing(const std::string& name, const std::vector<std::string>& members,
                                   const std::string& test_url) {
  return {name,
          {{"name", name}, {"type", "Proxy"}, {"vehicleType", "Compatible"}},
          &members,
          {{"testUrl", test_url}, {"expectedStatus", "*"}, {"updatedAt", kZeroTime}}};
}

// The providers as /providers/proxies lists them: the real ones by name, then
// "default" (in the place of a real provider of that name), then one per
// group that lists proxies unless a provider already has its name.
std::vector<ProviderListing> provider_listings(Model& model) {
  std::vector<ProviderListing> out;
  std::unordered_map<std::string, std::size_t> index;
  auto put = [&](ProviderListing listing) {
    // The size before the push is the slot a new listing will take. A repeated name overwrites its
    // old slot: with real providers "a", "default" and "z", the Compatible "default" lands in slot
    // 1 and "z" stays in slot 2.
    auto [it, inserted] = index.try_emplace(listing.name, out.size());
    if (inserted) {
      out.push_back(std::move(listing));
    } else {
      out[it->second] = std::move(listing);
    }
  };
  for (auto& [name, provider] : model.proxy_providers()) put(real_listing(provider));
  put(compatible_listing("default", model.global_members(), ""));
  for (const auto& name : model.group_names()) {
    Node* node = model.find(name);
    const GroupSpec& spec = node->group->spec;
    // The index already holds the real providers and "default", so a group sharing one of those
    // names can't replace it, unlike the put() of "default" above. Built-in groups and groups
    // without directly listed proxies get no provider. The node is dereferenced unchecked, which
    // relies on each group name having a group node.
    if (spec.proxies.empty() || node->group->builtin || index.contains(name)) continue;
    // Select and relay groups run no health checks, so their provider has no URL.
    bool checked = spec.type != GroupType::selector && spec.type != GroupType::relay;
    put(compatible_listing(name, spec.proxies, checked ? model.test_url(*node->group) : ""));
  }
  return out;
}

// The members of `fields` without their braces.
void append_members(std::string& out, const json::object& fields) {
  bool first = true;
  for (const auto& member : fields) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, member.key());
    out += ':';
    append_json_text(out, member.value());
  }
}

// The record texts of the proxies a provider lists, in its order.
std::vector<const std::string*> listed_texts(const ProviderListing& listing, Model& model) {
  std::vector<const std::string*> out;
  out.reserve(listing.members->size());
  // Brings each record text up to date as it collects it. The pointers lead into the nodes, so no
  // record may be rewritten between here and append_provider().
  for (Node* node : model.nodes_of(*listing.members)) out.push_back(&proxy_record_text(model, *node));
  return out;
}

// Splices finished texts together without parsing them. The commas around "proxies" are written
// unconditionally, which is valid JSON only because `head` and `tail` each have at least one
// member.
void append_provider(std::string& out, const ProviderListing& listing, const std::vector<const std::string*>& proxies) {
  out += '{';
  append_members(out, listing.head);
  out += ",\"proxies\":[";
  for (std::size_t i = 0; i < proxies.size(); ++i) {
    if (i > 0) out += ',';
    out += *proxies[i];
  }
  out += "],";
  append_members(out, listing.tail);
  out += '}';
}

}  // namespace

std::string proxy_providers_text(Model& model, std::string room) {
  std::vector<ProviderListing> listings = provider_listings(model);
  std::vector<std::vector<const std::string*>> proxies;
  proxies.reserve(listings.size());
  // The proxy texts alone are nearly all of the reply: one allocation.
  std::size_t size = 0;
  for (const ProviderListing& listing : listings) {
    proxies.push_back(listed_texts(listing, model));
    // The extra byte is for the comma after each text. A proxy listed by several providers is
    // counted each time, as it is also written each time.
    for (const std::string* text : proxies.back()) size += text->size() + 1;
  }
  std::string out = std::move(room);
  // Clearing rather than replacing the string lets it keep the memory it took over from `room`, so
  // the reserve below need not allocate when that is large enough.
  out.clear();
  // 512 bytes per provider is an allowance for its name, head and tail: three listings add 1536.
  // It isn't a limit, since the string still grows when they need more.
  out.reserve(size + 512 * listings.size());
  out += "{\"providers\":{";
  for (std::size_t i = 0; i < listings.size(); ++i) {
    if (i > 0) out += ',';
    append_json_string(out, listings[i].name);
    out += ':';
    append_provider(out, listings[i], proxies[i]);
  }
  out += "}}\n";
  return out;
}

// Builds the whole set of listings so that name clashes resolve as in the full reply, but writes
// record texts only for the match.
std::optional<std::string> proxy_provider_text(Model& model, const std::string& name) {
  for (const ProviderListing& listing : provider_listings(model)) {
    if (listing.name != name) continue;
    std::string out;
    append_provider(out, listing, listed_texts(listing, model));
    out += '\n';
    return out;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> proxy_provider_members(Model& model, const std::string& name) {
  for (const ProviderListing& listing : provider_listings(model)) {
    if (listing.name != name) continue;
    std::vector<std::string> out;
    for (const auto& member : *listing.members) {
      // Leaves out listed names the model doesn't know, so callers get only proxies that exist at
      // this moment.
      if (model.find(member)) out.push_back(member);
    }
    return out;
  }
  return std::nullopt;
}

std::string proxies_text(Model& model, std::string room) {
  const std::vector<Node*>& nodes = model.nodes_of(model.order());
  std::size_t size = 0;
  // This pass does more than measure: proxy_record_text() refreshes each node's text, which the
  // loop below reads directly from record_text. The 4 covers two quotes, a colon and a comma, so a
  // 200-byte record named "DIRECT" counts 210.
  for (Node* node : nodes) size += proxy_record_text(model, *node).size() + node->spec.name.size() + 4;
  std::string out = std::move(room);
  out.clear();
  // The wrapper takes 15 bytes, which leaves some slack for names that grow when escaped.
  out.reserve(size + 32);
  out += "{\"proxies\":{";
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i > 0) out += ',';
    append_json_string(out, nodes[i]->spec.name);
    out += ':';
    out += nodes[i]->record_text;
  }
  out += "}}\n";
  return out;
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
  // Only inline providers carry their rules in the record; the others show just the count.
  if (provider.spec.vehicle == Vehicle::inline_payload) out["payload"] = string_array(provider.spec.payload);
  return out;
}

json::object rule_record(const RuleSpec& rule, std::size_t index) {
  // GeoIP and GeoSite rules report size 0, and other types -1.
  bool geo = rule.type == "GeoIP" || rule.type == "GeoSite";
  return {
      {"index", index}, {"type", rule.type}, {"payload", rule.payload}, {"proxy", rule.target}, {"size", geo ? 0 : -1}};
}

json::object config_record(Engine& engine) {
  const Settings& s = engine.settings();
  Inbounds& inbounds = engine.inbounds();
  // The ports are asked of the inbounds rather than taken from the settings. The redir and tproxy
  // ports are fixed at 0.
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
