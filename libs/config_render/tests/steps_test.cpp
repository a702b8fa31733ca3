/*
 * Checks the render steps one at a time on small YAML texts. One table holds the steps that turn a
 * mapping into another: a StepCase pairs a step with an input and an exact result, and the small
 * factories below build such steps from their arguments. Other functions have tests of their own
 * further down. OwnedGuardTest runs the snapshot, fingerprint, compare and restore calls in the
 * order they depend on each other.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config_render/builtin_script.hpp"
#include "config_render/dns_override.hpp"
#include "config_render/key_order.hpp"
#include "config_render/list_items.hpp"
#include "config_render/merge_item.hpp"
#include "config_render/normalize.hpp"
#include "config_render/owned_guard.hpp"
#include "config_render/owned_keys.hpp"
#include "config_render/tun_switch.hpp"
#include "yaml_text.hpp"

namespace config_render {
namespace {

using testing::canonical;
using testing::mapping;
using testing::text;

// name ends up in the googletest name, so it must be unique and hold just letters, digits and
// underscores. step must be copyable, captures included.
struct StepCase {
  const char* name;
  std::function<yaml::Mapping(yaml::Mapping)> step;
  const char* input;
  const char* expected;
};

class StepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepTest, GivesExactMapping) {
  const StepCase& c = GetParam();
  EXPECT_EQ(text(c.step(mapping(c.input))), canonical(c.expected));
}

// Both texts must be YAML sequences, since as_sequence() is called without a check. The lambda
// returns by value, so the list outlives the parse result.
SeqMap edit(const char* prepend, const char* append, std::vector<TriStr> deleted) {
  auto list = [](const char* flow) { return yaml::parse(flow)->as_sequence(); };
  return SeqMap{list(prepend), list(append), std::move(deleted)};
}

// For proxies, the first select group follows the edit, its type matched without regard to case.
// Appending B and D to [A, B] turns that group's members [A, B] into [B, D, A]: new names first
// and B once, though the proxies list itself keeps both B entries. Deleted names also leave the
// groups.
auto seq_map(const char* key, SeqMap item) {
  return [key, item = std::move(item)](yaml::Mapping m) { return apply_seq_map(std::move(m), key, item); };
}

// base is parsed while the test runs, so the pointer must stay valid until then, as a literal
// does. A null in the template's tun is skipped: with mtu: null the profile's 9000 stays.
auto base_merge(const char* base, BaseSwitches switches) {
  return [base, switches](yaml::Mapping m) { return merge_base_config(std::move(m), mapping(base), switches); };
}

// Top-level keys are lowercased and nested ones are not, so DNS: {Enable: true} adds Enable beside
// enable. dns and tun merge one level deep, while hosts and rules are replaced whole. Of two keys
// that differ in case alone, the later value takes the earlier position: Hosts {a: 1}, then hosts
// {b: 2}, gives hosts {b: 2} in first place.
auto merge_item(const char* item) {
  return [item](yaml::Mapping m) { return apply_merge_item(mapping(item), std::move(m)); };
}

// Keeps the config and drops the record of applied values, which RecordsWhatItApplied checks.
// false and [] count as empty, so a config's ipv6: true survives ipv6: false. A document without a
// dns key is itself read as the DNS settings, with hosts taken out.
auto dns_override(const char* document) {
  return [document](yaml::Mapping m) { return apply_dns_override(std::move(m), mapping(document)).first; };
}

const BaseSwitches kAllOff{};
const BaseSwitches kAllOn{true, true, true};

// Plain removal moves the last key into the gap, which explains orders that look shuffled. In
// PruneMissingMembers a member is known if it names a proxy, a group, a provider or a built-in
// such as DIRECT. G2 keeps gone because a provider it uses still exists; G3, left with no
// provider, drops it but keeps the non-string 5. In OrderHeadMiddleTail the numeric key 1 is
// dropped.
INSTANTIATE_TEST_SUITE_P(
    ConfigRender, StepTest,
    ::testing::Values(
        // Base merge.
        StepCase{"TemplateTunOverProfileTun",
                 base_merge("{tun: {enable: true, stack: gvisor, mtu: null, device: tun0}}", kAllOff),
                 "{tun: {mtu: 9000, auto-route: false}, mode: rule}",
                 "{tun: {mtu: 9000, auto-route: false, enable: true, stack: gvisor, device: tun0}, mode: rule}"},
        StepCase{"StringProfileTunReplaced", base_merge("{tun: {enable: false, mtu: null}}", kAllOff), "{tun: x}",
                 "{tun: {enable: false}}"},
        StepCase{
            "PortsOffRemoveAndControllerBlank",
            base_merge(
                "{socks-port: 7898, port: 7899, redir-port: 1, tproxy-port: 2, external-controller: '127.0.0.1:9097', mixed-port: 7897}",
                kAllOff),
            "{a: 1, socks-port: 1080, b: 2, port: 8080, redir-port: 7, tproxy-port: 8, mixed-port: 1}",
            // socks-port removal moves mixed-port into its slot, and so on.
            "{a: 1, mixed-port: 7897, b: 2, redir-port: 7, external-controller: ''}"},
        StepCase{"PortsOnCopyTemplate",
                 base_merge("{socks-port: 7898, port: 7899, external-controller: '127.0.0.1:9097'}", kAllOn),
                 "{socks-port: 1080, mode: rule}",
                 "{socks-port: 7898, mode: rule, port: 7899, external-controller: '127.0.0.1:9097'}"},
        // Built-in script.
        StepCase{
            "BuiltinRepairsHysteriaAlpn", [](yaml::Mapping m) { return run_builtin_script(std::move(m), true); },
            "{Proxies: [{name: a, type: hysteria, alpn: h3, up: 1}, {type: hysteria2, alpn: h3}, {type: HYSTERIA, alpn: h3}, {type: hysteria, alpn: [h3]}]}",
            "{proxies: [{name: a, type: hysteria, alpn: [h3], up: 1}, {type: hysteria2, alpn: h3}, {type: HYSTERIA, alpn: h3}, {type: hysteria, alpn: [h3]}]}"},
        StepCase{"BuiltinOffChangesNothing", [](yaml::Mapping m) { return run_builtin_script(std::move(m), false); },
                 "{Proxies: [{type: hysteria, alpn: h3}]}", "{Proxies: [{type: hysteria, alpn: h3}]}"},
        // TUN switch.
        StepCase{"TunOffWithoutTun", [](yaml::Mapping m) { return apply_tun_switch(std::move(m), false); },
                 "{mode: rule, dns: {enable: false}}", "{mode: rule, dns: {enable: false}, tun: {enable: false}}"},
        StepCase{
            "TunOnWithoutDns", [](yaml::Mapping m) { return apply_tun_switch(std::move(m), true); }, "{ipv6: false}",
            "{ipv6: false, dns: {enable: true, ipv6: false, enhanced-mode: fake-ip, fake-ip-range: 198.18.0.1/16}, tun: {enable: true}}"},
        StepCase{
            "TunOnIpv6AddsRange6", [](yaml::Mapping m) { return apply_tun_switch(std::move(m), true); },
            "{ipv6: true, tun: {stack: mixed}, dns: null}",
            "{ipv6: true, tun: {stack: mixed, enable: true}, dns: {enable: true, ipv6: true, enhanced-mode: fake-ip, fake-ip-range: 198.18.0.1/16, fake-ip-range6: '2001:2::0/64'}}"},
        StepCase{"TunOnRedirHostUntouched", [](yaml::Mapping m) { return apply_tun_switch(std::move(m), true); },
                 "{dns: {enhanced-mode: redir-host, enable: false}}",
                 "{dns: {enhanced-mode: redir-host, enable: false}, tun: {enable: true}}"},
        // DNS override.
        StepCase{"OverrideFiltersEmptyValues", dns_override("{dns: {enable: true, ipv6: false, nameserver: []}}"),
                 "{dns: {ipv6: true, enhanced-mode: redir-host, nameserver: [1.1.1.1]}}",
                 "{dns: {ipv6: true, enhanced-mode: redir-host, nameserver: [1.1.1.1], enable: true}}"},
        StepCase{"OverrideWithoutDnsKey",
                 dns_override("{enable: true, hosts: {a.test: 1.2.3.4}, enhanced-mode: redir-host}"),
                 "{hosts: {b.test: 5.6.7.8}}",
                 "{hosts: {a.test: 1.2.3.4}, dns: {enable: true, enhanced-mode: redir-host}}"},
        StepCase{"OverrideStringDnsKeepsProfileDns", dns_override("{dns: text, hosts: {}}"), "{dns: {enable: false}}",
                 "{dns: {enable: false}}"},
        StepCase{"OverrideEmptyDnsCreatesDns", dns_override("{dns: {}}"), "{mode: rule}", "{mode: rule, dns: {}}"},
        // Merge items.
        StepCase{
            "MergeLowercasesTopKeysOnly", merge_item("{DNS: {Enable: true}, Tun: {mtu: 9000}, 123: x}"),
            "{dns: {enable: false, fallback-filter: {a: 1, b: 2}}, tun: {stack: system, mtu: 1500}}",
            "{dns: {enable: false, fallback-filter: {a: 1, b: 2}, Enable: true}, tun: {stack: system, mtu: 9000}}"},
        StepCase{
            "MergeDnsOneLevelHostsWhole",
            merge_item("{dns: {fallback-filter: {a: 9}}, hosts: {x: 1}, rules: [R1], proxy-groups: null}"),
            "{dns: {enable: true, fallback-filter: {a: 1, b: 2}}, hosts: {x: 0, y: 2}, rules: [R0, R00], proxy-groups: [G]}",
            "{dns: {enable: true, fallback-filter: {a: 9}}, hosts: {x: 1}, rules: [R1], proxy-groups: null}"},
        StepCase{"MergeLaterCaseTwinWinsAtFirstPosition", merge_item("{Hosts: {a: 1}, mode: rule, hosts: {b: 2}}"),
                 "{}", "{hosts: {b: 2}, mode: rule}"},
        // Key order.
        StepCase{
            "OrderHeadMiddleTail", [](yaml::Mapping m) { return order_top_keys(std::move(m)); },
            "{rules: [], dns: {}, external-controller-pipe: p, mode: rule, proxies: [], 1: x, tun: {}, external-controller-cors: c}",
            "{mode: rule, dns: {}, external-controller-pipe: p, tun: {}, external-controller-cors: c, proxies: [], rules: []}"},
        // List items.
        StepCase{"RulesPrependAppendDelete",
                 seq_map("rules", edit("[PRE]", "[POST]", {"DIRECT", "IP-CIDR,10.0.0.0/8,DIRECT"})),
                 "{rules: [DIRECT, 'IP-CIDR,10.0.0.0/8,DIRECT', 'MATCH,DIRECT'], mode: rule, dns: {}}",
                 // Taking rules out moves dns into its slot; rules come back last.
                 "{dns: {}, mode: rule, rules: [PRE, 'MATCH,DIRECT', POST]}"},
        StepCase{"DefaultEditMakesLists", seq_map("proxies", edit("[]", "[]", {})), "{proxies: null, a: 1}",
                 "{a: 1, proxies: []}"},
        StepCase{
            "ProxiesEditServesFirstSelector", seq_map("proxies", edit("[]", "[{name: B}, {name: D}]", {})),
            "{proxies: [{name: A}, {name: B}], proxy-groups: [{name: Auto, type: url-test}, {name: Pick, type: Select, proxies: [A, B]}, {name: Other, type: select, proxies: [C]}]}",
            "{proxies: [{name: A}, {name: B}, {name: B}, {name: D}], proxy-groups: [{name: Auto, type: url-test}, {name: Pick, type: Select, proxies: [B, D, A]}, {name: Other, type: select, proxies: [C]}]}"},
        StepCase{
            "ProxiesDeleteLeavesGroups", seq_map("proxies", edit("[{name: P1}]", "[]", {"P1"})),
            "{proxies: [{name: P1, old: true}, P2], proxy-groups: [{proxies: [P1, P2], name: G, type: select}, {name: H, proxies: [P1]}]}",
            // Taking proxies out of G moves type into its slot.
            "{proxies: [{name: P1}, P2], proxy-groups: [{type: select, name: G, proxies: [P1, P2]}, {name: H, proxies: []}]}"},
        // Final normalisation.
        StepCase{"TunMtuDefault", [](yaml::Mapping m) { return default_tun_mtu(std::move(m)); },
                 "{tun: {mtu: null, enable: true}}", "{tun: {mtu: 1500, enable: true}}"},
        StepCase{
            "PruneMissingMembers", [](yaml::Mapping m) { return prune_group_references(std::move(m)); },
            "{proxies: [{name: A}], proxy-providers: {prov: {}}, proxy-groups: [{name: G, proxies: [A, gone, DIRECT, G2, prov]}, {name: G2, use: [prov, lost], proxies: [gone]}, {name: G3, use: [lost], proxies: [gone, A, 5]}]}",
            "{proxies: [{name: A}], proxy-providers: {prov: {}}, proxy-groups: [{name: G, proxies: [A, DIRECT, G2, prov]}, {name: G2, use: [prov], proxies: [gone]}, {name: G3, use: [], proxies: [A, 5]}]}"}),
    [](const auto& info) { return std::string(info.param.name); });

// A template key set to null is left out, as mtu is here, so it is not among the owned keys.
// enable is listed even when tun is absent or no mapping.
TEST(SettingsTunKeysTest, ListsNonNullTemplateKeysInTableOrder) {
  auto keys = [](const char* t) { return settings_tun_keys(mapping(t)); };
  EXPECT_EQ(keys("{tun: {enable: true, stack: gvisor, mtu: null, device: tun0}}"),
            (yaml::Sequence{"enable", "stack", "device"}));
  EXPECT_EQ(keys("{tun: x}"), yaml::Sequence{"enable"});
  EXPECT_EQ(keys("{}"), yaml::Sequence{"enable"});
}

TEST(LanBindAddressTest, LoopbackFormsBecomeAllAddresses) {
  for (const char* address : {"127.0.0.1", " [::1] ", "LocalHost", "127.1", "127.0.1", "127.000.000.001"}) {
    EXPECT_TRUE(is_loopback_bind_address(address)) << address;
  }
  // Spaces, brackets, letter case, short forms and zero padding were accepted above. An
  // IPv4-mapped address, a single decimal number, five parts or an empty part give false.
  for (const char* address : {"192.168.1.10", "0.0.0.0", "::ffff:127.0.0.1", "2130706433", "127.0.0.256.1", "127..1"}) {
    EXPECT_FALSE(is_loopback_bind_address(address)) << address;
  }
  // The rewrite to * depends on allow-lan: with it false, the loopback address stays.
  EXPECT_EQ(text(normalize_lan_bind_address(mapping("{allow-lan: true, bind-address: 127.0.0.1}"))),
            canonical("{allow-lan: true, bind-address: '*'}"));
  EXPECT_EQ(text(normalize_lan_bind_address(mapping("{allow-lan: false, bind-address: 127.0.0.1}"))),
            canonical("{allow-lan: false, bind-address: 127.0.0.1}"));
}

TEST(FakeIpRange6Test, OnlyForIpv6InFakeIpMode) {
  auto run = [](const char* t) {
    yaml::Mapping dns = mapping(t);
    ensure_fake_ip_range6(dns);
    return text(dns);
  };
  // A missing enhanced-mode counts as fake-ip. ipv6 must be a real bool, so the string 'true' adds
  // nothing, and a blank range is filled in like a missing one.
  EXPECT_EQ(run("{ipv6: true}"), canonical("{ipv6: true, fake-ip-range6: '2001:2::0/64'}"));
  EXPECT_EQ(run("{ipv6: true, enhanced-mode: redir-host}"), canonical("{ipv6: true, enhanced-mode: redir-host}"));
  EXPECT_EQ(run("{ipv6: 'true'}"), canonical("{ipv6: 'true'}"));
  EXPECT_EQ(run("{ipv6: true, fake-ip-range6: '  '}"), canonical("{ipv6: true, fake-ip-range6: '2001:2::0/64'}"));
}

TEST(DnsOverrideTest, RecordsWhatItApplied) {
  auto [config, applied] =
      apply_dns_override(mapping("{}"), mapping("{dns: {enable: true, ipv6: false}, hosts: {a: 1}}"));
  // ipv6: false was filtered out before applying, so it is missing from the record too.
  EXPECT_EQ(text(applied), canonical("{hosts: {a: 1}, dns: {enable: true}}"));
}

TEST(FingerprintTest, MappingOrderIgnoredSequenceOrderCounts) {
  auto print = [](const char* t) { return value_fingerprint(yaml::YamlValue(mapping(t))); };
  // Key order does not count, so a mapping that was merely reordered is no change. Type does: the
  // number 1 and the string '1' differ.
  EXPECT_EQ(print("{a: 1, b: [1, 2]}"), print("{b: [1, 2], a: 1}"));
  EXPECT_NE(print("{a: 1, b: [1, 2]}"), print("{a: 1, b: [2, 1]}"));
  EXPECT_NE(print("{a: 1}"), print("{a: '1'}"));
  EXPECT_NE(print("{a: 1}"), print("{a: -1}"));
  EXPECT_EQ(print("{a: 1.5}"), print("{a: 2.5}"));
}

class OwnedGuardTest : public ::testing::Test {
 protected:
  // Must stay declared before snapshot: members are initialised in declaration order, and the
  // snapshot reads config.
  yaml::Mapping config = mapping(
      "{mixed-port: 7897, mode: rule, tun: {enable: false, stack: gvisor, mtu: 1500}, dns: {enable: true, ipv6: true}, hosts: {a: 1, b: 2}}");
  // Owned here are enable and stack of tun, dns.enable and the whole of hosts, besides top-level
  // keys such as mixed-port. tun.mtu and dns.ipv6 are in neither argument and stay free.
  OwnedValueSnapshot snapshot = snapshot_owned_values(config, yaml::parse("[enable, stack]")->as_sequence(),
                                                      mapping("{dns: {enable: true}, hosts: {a: 1, b: 2}}"));

  std::vector<std::string> keys(const yaml::Mapping& before, const yaml::Mapping& after) {
    std::vector<std::string> out;
    for (const auto& k : discarded_keys(snapshot, fingerprint_owned_values(snapshot, before),
                                        fingerprint_owned_values(snapshot, after))) {
      out.push_back(k.str());
    }
    return out;
  }
};

TEST_F(OwnedGuardTest, ReportsChangedOwnedValuesAndRestoresThem) {
  // config has no secret, so adding one is a change and the restore removes it. tun gets enable
  // and stack back but keeps mtu 9000. hosts differs in order alone and is not reported. dns.ipv6
  // is not owned, so it stays gone.
  yaml::Mapping changed =
      mapping("{mixed-port: 1, mode: rule, secret: s, dns: {enable: false}, hosts: {b: 2, a: 1}, tun: {mtu: 9000}}");
  EXPECT_EQ(keys(config, changed),
            (std::vector<std::string>{"secret", "mixed-port", "tun.enable", "tun.stack", "dns.enable"}));
  // Must come after keys(), which still reads the snapshot that is moved away here.
  EXPECT_EQ(
      text(restore_owned_values(std::move(snapshot), std::move(changed))),
      // Removing the added secret moves tun into its slot.
      canonical(
          "{mixed-port: 7897, mode: rule, tun: {mtu: 9000, enable: false, stack: gvisor}, dns: {enable: true}, hosts: {a: 1, b: 2}}"));
}

TEST_F(OwnedGuardTest, PuttingTheClientValueBackIsNotReported) {
  yaml::Mapping changed = config;
  changed.insert("mixed-port", 1);
  // A change is reported just when the new value also differs from the snapshot: going from 1 to
  // 7897 ends at the client's value, going from 7897 to 1 does not.
  EXPECT_TRUE(keys(changed, config).empty());
  EXPECT_EQ(keys(config, changed), std::vector<std::string>{"mixed-port"});
}

TEST(WarnDiscardedKeyTest, NamesTheKey) {
  EXPECT_EQ(warn_discarded_key("mixed-port"),
            (ScriptLogEntry{"warn", "`mixed-port` is managed by Settings; the value written here was discarded"}));
}

TEST(ItemNameTest, StringsAndNamedMappings) {
  // A string is its own name. A mapping goes by its name entry, provided that is a string, so
  // name: 1 and the bare number 5 give no name.
  EXPECT_EQ(item_name(yaml::YamlValue("MATCH,DIRECT"))->str(), "MATCH,DIRECT");
  EXPECT_EQ(item_name(yaml::YamlValue(mapping("{name: n}")))->str(), "n");
  EXPECT_FALSE(item_name(yaml::YamlValue(mapping("{name: 1}"))));
  EXPECT_FALSE(item_name(yaml::YamlValue(5)));
}

}  // namespace
}  // namespace config_render
