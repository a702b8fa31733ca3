/*
 * Runs the whole config render on small YAML texts and checks the finished config, the discarded
 * keys and the item logs. A test starts from default_inputs, swaps in the items it is about, and
 * hands them to the fixture's render, which drives the coroutine to its end on a fresh runtime.
 * Configs are compared as emitted text, so key order counts as much as values.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config_render/foreign_access.hpp"
#include "config_render/render.hpp"
#include "runtime/runtime.hpp"
#include "yaml_text.hpp"

namespace config_render {
namespace {

using testing::canonical;
using testing::mapping;
using testing::text;

// Items are shared and const, so a test replaces an item instead of editing it. The uid is the
// item's key in RenderOutput::item_logs.
SharedItem item(ItemPayload payload, std::string_view uid) {
  return std::make_shared<const EnhancementItem>(EnhancementItem{std::move(payload), TriStr(uid)});
}

SharedItem merge(const char* yaml_text, std::string_view uid) { return item(MergePayload{mapping(yaml_text)}, uid); }
SharedItem default_script(std::string_view uid) { return item(ScriptPayload{std::string(kDefaultScript)}, uid); }
SharedItem empty_edit(ItemPayload kind) { return item(std::move(kind), ""); }

// The values are positional and must follow the member order of EnhanceInputs. Several items share
// the empty uid and with it one log key, so a test that reads an item's log gives that item a uid
// of its own, such as m1.
EnhanceInputs default_inputs(const char* profile) {
  return EnhanceInputs{mapping(profile),
                       merge("{}", ""),
                       default_script(""),
                       empty_edit(RulesPayload{}),
                       empty_edit(ProxiesPayload{}),
                       empty_edit(GroupsPayload{}),
                       merge("{}", "Merge"),
                       default_script("Script"),
                       TriStr("Profile")};
}

// The null mtu leaves that value open: the first test gets 9000 there from a merge item, the TUN
// test the default 1500.
constexpr const char* kTemplate =
    "{mixed-port: 7897, socks-port: 7898, port: 7899, allow-lan: false, mode: rule, log-level: info, ipv6: true,"
    " unified-delay: true, secret: s3cret, external-controller: '127.0.0.1:9097',"
    " tun: {stack: gvisor, device: Quenor, auto-route: true, mtu: null, strict-route: false}}";

// Several entries do not survive the render: the alpn string of H becomes a list, the member Gone
// names no proxy and is pruned, and Mode and mixed-port lose to the template's rule and 7897.
constexpr const char* kProfile = R"(
proxies:
  - {name: A, type: ss, server: a.test, port: 443}
  - {name: H, type: hysteria, server: h.test, port: 443, alpn: h3}
proxy-groups:
  - {name: Pick, type: select, proxies: [A, H, Gone, DIRECT]}
rules:
  - DOMAIN,ads.test,REJECT
  - MATCH,Pick
Mode: global
mixed-port: 1234
dns: {enable: false, nameserver: [223.5.5.5], nameserver-policy: {a.test: 1.1.1.1}}
)";

// Left at its defaults, this renders with kTemplate, the default switches and no DNS document,
// which means the DNS override is off.
struct Build {
  RenderSwitches switches;
  std::optional<yaml::Mapping> dns_document;
  const char* core_template = kTemplate;
};

class RenderTest : public ::testing::Test {
 protected:
  RenderOutput render(EnhanceInputs inputs, Build build = {}) {
    auto runtime = runtime::Runtime::build().value();
    ScriptRunner no_scripts;  // the defaults are never run
    // The lambda borrows inputs, build and no_scripts by reference, which holds because block_on
    // returns the coroutine's result while these locals are still in scope.
    return runtime.handle().block_on([&]() -> runtime::Task<RenderOutput> {
      yaml::Mapping core_template = mapping(build.core_template);
      auto task = render_runtime_config(std::move(inputs), core_template, build.switches, std::move(build.dns_document),
                                        no_scripts);
      co_return co_await std::move(task);
    });
  }

  static std::vector<std::string> strings(const std::vector<TriStr>& keys) {
    std::vector<std::string> out;
    for (const auto& k : keys) out.push_back(k.str());
    return out;
  }
};

TEST_F(RenderTest, ProfileWithItemsGivesExactRuntimeConfig) {
  EnhanceInputs inputs = default_inputs(kProfile);
  // The three lists prepend, append and delete. The profile's two rules lose MATCH,Pick and gain
  // one at each end, giving first.test, ads.test, GEOIP.
  inputs.rules = item(RulesPayload{SeqMap{{"DOMAIN,first.test,DIRECT"}, {"GEOIP,CN,DIRECT"}, {"MATCH,Pick"}}}, "r1");
  // Mixed-Port is lowercased, so it meets the owned mixed-port and 7897 comes back. In tun, stack
  // is owned because the template sets it; mtu is null there, so 9000 stays.
  inputs.merge =
      merge("{Mixed-Port: 9999, secret: mine, tun: {stack: system, mtu: 9000}, sniffer: {enable: true}}", "m1");
  RenderOutput out = render(std::move(inputs));

  EXPECT_EQ(text(out.config), canonical(R"(
mode: rule
mixed-port: 7897
allow-lan: false
log-level: info
ipv6: true
external-controller: ''
secret: s3cret
unified-delay: true
dns: {enable: false, nameserver: [223.5.5.5], nameserver-policy: {a.test: 1.1.1.1}}
tun: {stack: gvisor, device: Quenor, auto-route: true, strict-route: false, enable: false, mtu: 9000}
sniffer: {enable: true}
proxies:
  - {name: A, type: ss, server: a.test, port: 443}
  - {name: H, type: hysteria, server: h.test, port: 443, alpn: [h3]}
proxy-groups:
  - {name: Pick, type: select, proxies: [A, H, DIRECT]}
rules:
  - DOMAIN,first.test,DIRECT
  - DOMAIN,ads.test,REJECT
  - GEOIP,CN,DIRECT
)"));
  // The order is the guard's own, not that of the item, which writes Mixed-Port before secret.
  EXPECT_EQ(strings(out.discarded), (std::vector<std::string>{"secret", "mixed-port", "tun.stack"}));
  ASSERT_TRUE(out.item_logs.contains(std::string_view("m1")));
  EXPECT_EQ(out.item_logs[TriStr("m1")],
            (ScriptLog{{"warn", "`secret` is managed by Settings; the value written here was discarded"},
                       {"warn", "`mixed-port` is managed by Settings; the value written here was discarded"},
                       {"warn", "`tun.stack` is managed by Settings; the value written here was discarded"}}));
  EXPECT_TRUE(out.item_logs[TriStr("Script")].empty());
  EXPECT_TRUE(out.item_logs[TriStr("")].empty());
  // Keys are recorded as written, from the profile and the merge item alike, so Mode and
  // Mixed-Port keep their capitals. log-level comes from the template alone and is missing.
  for (const char* key :
       {"proxies", "proxy-groups", "rules", "Mode", "mixed-port", "dns", "Mixed-Port", "secret", "tun", "sniffer"}) {
    EXPECT_TRUE(out.profile_keys.contains(std::string_view(key))) << key;
  }
  EXPECT_FALSE(out.profile_keys.contains(std::string_view("log-level")));
}

// The runtime's entries under the keys that open a way into the core.
std::string access_part(const yaml::Mapping& config) {
  yaml::Mapping part;
  // Entries follow the order of FOREIGN_ACCESS_KEYS, wherever they stand in the config; with none
  // present the result is {}.
  for (std::string_view key : FOREIGN_ACCESS_KEYS) {
    if (const yaml::YamlValue* value = config.find(key)) part.insert(yaml::YamlValue(key), *value);
  }
  return text(part);
}

std::string discarded_warning(std::string_view key) {
  return fmt::format("`{}` is managed by Settings; the value written here was discarded", key);
}

TEST_F(RenderTest, OtherWaysIntoTheCoreFromAProfileOrItemAreDiscarded) {
  constexpr const char* kWithPipe =
      "{mixed-port: 7897, allow-lan: false, external-controller-pipe: '\\\\.\\pipe\\own'}";
  constexpr const char* kLanOn = "{mixed-port: 7897, allow-lan: true}";
  constexpr const char* kOwnSocket = "{mixed-port: 7897, allow-lan: false, external-controller-unix: own.sock}";
  struct Case {
    const char* name;
    const char* profile;
    const char* merge;
    const char* core_template;
    const char* access;  // what the runtime keeps under those keys
    std::vector<std::string> discarded;
  };
  const Case cases[] = {
      {"profile socket",
       "{external-controller-unix: /tmp/open.sock}",
       "{}",
       kTemplate,
       "{}",
       {"external-controller-unix"}},
      {"profile tls", "{external-controller-tls: '0.0.0.0:9443'}", "{}", kTemplate, "{}", {"external-controller-tls"}},
      {"disabled tls", "{external-controller-tls: ''}", "{}", kTemplate, "{external-controller-tls: ''}", {}},
      {"profile pipe, none in the template",
       "{external-controller-pipe: '\\\\.\\pipe\\other'}",
       "{}",
       kTemplate,
       "{}",
       {"external-controller-pipe"}},
      {"profile pipe under the client's",
       "{external-controller-pipe: '\\\\.\\pipe\\other'}",
       "{}",
       kWithPipe,
       "{external-controller-pipe: '\\\\.\\pipe\\own'}",
       {}},
      {"merge socket", "{}", "{external-controller-unix: open.sock}", kTemplate, "{}", {"external-controller-unix"}},
      {"merge over the template's socket",
       "{}",
       "{external-controller-unix: other.sock}",
       kOwnSocket,
       "{external-controller-unix: own.sock}",
       {"external-controller-unix"}},
      {"listener on every address",
       "{listeners: [{name: in, type: mixed, port: 7000}]}",
       "{}",
       kTemplate,
       "{}",
       {"listeners"}},
      {"loopback and lan listeners",
       "{listeners: [{name: lo, type: mixed, port: 7000, listen: 127.0.0.1},"
       " {name: all, type: socks, port: 7001, listen: 0.0.0.0}]}",
       "{}",
       kTemplate,
       "{listeners: [{name: lo, type: mixed, port: 7000, listen: 127.0.0.1}]}",
       {"listeners"}},
      {"loopback listener",
       "{}",
       "{listeners: [{name: lo, type: mixed, port: 7000, listen: '::1'}]}",
       kTemplate,
       "{listeners: [{name: lo, type: mixed, port: 7000, listen: '::1'}]}",
       {}},
      {"lan listener with allow-lan",
       "{listeners: [{name: in, type: mixed, port: 7000}]}",
       "{}",
       kLanOn,
       "{listeners: [{name: in, type: mixed, port: 7000}]}",
       {}},
  };
  for (const Case& c : cases) {
    EnhanceInputs inputs = default_inputs(c.profile);
    inputs.merge = merge(c.merge, "m1");
    Build build;
    build.core_template = c.core_template;
    RenderOutput out = render(std::move(inputs), build);
    EXPECT_EQ(access_part(out.config), canonical(c.access)) << c.name;
    EXPECT_EQ(strings(out.discarded), c.discarded) << c.name;
    ScriptLog warnings;
    // Compared as a string_view because != on two char pointers would compare addresses. A discard
    // caused by the profile adds nothing to the log of m1.
    if (std::string_view(c.merge) != "{}") {
      for (const std::string& key : c.discarded) warnings.push_back({"warn", discarded_warning(key)});
    }
    EXPECT_EQ(out.item_logs[TriStr("m1")], warnings) << c.name;
  }
}

TEST_F(RenderTest, TunOnWithoutDnsGetsFakeIpDefaults) {
  Build build;
  build.switches.enable_tun_mode = true;
  // The profile has no dns, so the TUN step builds it; the template's ipv6: true sets dns.ipv6 and
  // brings in fake-ip-range6. The template's null mtu is not copied, which is why mtu comes last
  // in tun, with 1500.
  RenderOutput out = render(default_inputs("{proxies: [], rules: [MATCH,DIRECT]}"), std::move(build));
  EXPECT_EQ(text(out.config), canonical(R"(
mode: rule
mixed-port: 7897
allow-lan: false
log-level: info
ipv6: true
external-controller: ''
secret: s3cret
unified-delay: true
tun: {stack: gvisor, device: Quenor, auto-route: true, strict-route: false, enable: true, mtu: 1500}
dns: {enable: true, ipv6: true, enhanced-mode: fake-ip, fake-ip-range: 198.18.0.1/16, fake-ip-range6: '2001:2::0/64'}
proxies: []
proxy-groups: []
rules: [MATCH,DIRECT]
)"));
  EXPECT_TRUE(out.discarded.empty());
}

TEST_F(RenderTest, DnsOverrideOnIsGuardedAgainstItems) {
  Build build;
  build.dns_document =
      mapping("{dns: {enable: true, nameserver: [9.9.9.9], fallback: []}, hosts: {my.test: 10.0.0.1}}");
  EnhanceInputs inputs = default_inputs("{dns: {enable: false, nameserver: [223.5.5.5]}, hosts: {x.test: 1.2.3.4}}");
  inputs.global_merge = merge("{dns: {nameserver: [8.8.8.8], listen: ':53'}, hosts: {other.test: 1.1.1.1}}", "Merge");
  RenderOutput out = render(std::move(inputs), std::move(build));
  EXPECT_EQ(text(out.config.find("dns")->as_mapping()),
            canonical("{enable: true, nameserver: [9.9.9.9], listen: ':53'}"));
  EXPECT_EQ(text(out.config.find("hosts")->as_mapping()), canonical("{my.test: 10.0.0.1}"));
  EXPECT_EQ(strings(out.discarded), (std::vector<std::string>{"dns.nameserver", "hosts"}));
  EXPECT_EQ(out.item_logs[TriStr("Merge")].size(), 2u);
}

TEST_F(RenderTest, DnsOverrideOffLeavesItemsDnsAlone) {
  EnhanceInputs inputs = default_inputs("{dns: {enable: false, nameserver: [223.5.5.5]}, hosts: {x.test: 1.2.3.4}}");
  // With no DNS document nothing under dns or hosts is guarded, so the item wins: dns merges key
  // by key and keeps enable: false, while hosts is replaced and loses x.test.
  inputs.global_merge = merge("{dns: {nameserver: [8.8.8.8]}, hosts: {other.test: 1.1.1.1}}", "Merge");
  RenderOutput out = render(std::move(inputs));
  EXPECT_EQ(text(out.config.find("dns")->as_mapping()), canonical("{enable: false, nameserver: [8.8.8.8]}"));
  EXPECT_EQ(text(out.config.find("hosts")->as_mapping()), canonical("{other.test: 1.1.1.1}"));
  EXPECT_TRUE(out.discarded.empty());
  EXPECT_FALSE(out.item_logs.contains(std::string_view("Merge")));
}

TEST_F(RenderTest, SwapRemovalOrderSurvivesToTheMiddleKeys) {
  // The merge item adds a client-owned key the client did not set; the
  // restore removes it by plain removal, which pulls the last key (k4) into
  // its slot, ahead of k3.
  EnhanceInputs inputs = default_inputs("{k1: a}");
  inputs.merge = merge("{external-controller-cors: {allow-origins: ['*']}, k3: c, k4: d}", "m1");
  RenderOutput out = render(std::move(inputs));
  std::vector<std::string> middle;
  // The config also holds the template's keys, so the loop picks out the two-character keys that
  // begin with k and keeps their order.
  for (const auto& entry : out.config) {
    std::string_view key = entry.key().as_str();
    if (key.size() == 2 && key[0] == 'k') middle.emplace_back(key);
  }
  EXPECT_EQ(middle, (std::vector<std::string>{"k1", "k4", "k3"}));
  EXPECT_FALSE(out.config.contains("external-controller-cors"));
  EXPECT_EQ(strings(out.discarded), std::vector<std::string>{"external-controller-cors"});
}

}  // namespace
}  // namespace config_render
