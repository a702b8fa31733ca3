/*
 * Builds tray menus from hand-made settings, profiles and proxies and compares them as text.
 * Inputs go through create_tray_menu, the result is set on a model tray, and the menu JSON read
 * back from that tray is flattened by outline into one line per entry. The expected text is put
 * together from a head, a groups part and a tail, so a test spells out only what differs. No core
 * or runtime is needed, but the language is process-wide, and the expected texts rely on it being
 * English.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "config/kestrin/kestrin.hpp"
#include "core/tray/menu.hpp"
#include "error/testing/result_assertions.hpp"
#include "i18n/i18n.hpp"
#include "platform/tray.hpp"

namespace tray {
namespace {

// The stand-in tray's menu JSON as one line per entry: kind, id, text,
// [x] checked, (off) disabled, <accelerator>; submenus indented.
void outline(const boost::json::array& items, int depth, std::string& out) {
  for (const auto& value : items) {
    const auto& entry = value.as_object();
    std::string kind(entry.at("kind").as_string());
    out += std::string(depth * 2, ' ');
    if (kind == "separator") {
      // A separator ends here because the fields read below belong to real items, and at() throws
      // on a missing one.
      out += "---\n";
      continue;
    }
    out += std::string(entry.at("id").as_string()) + " \"" + std::string(entry.at("text").as_string()) + "\"";
    if (kind == "check") out += entry.at("checked").as_bool() ? " [x]" : " [ ]";
    if (!entry.at("enabled").as_bool()) out += " (off)";
    // The key is there only for items with an accelerator, so its presence is checked before it is
    // read.
    if (entry.contains("accelerator")) out += " <" + std::string(entry.at("accelerator").as_string()) + ">";
    out += "\n";
    // Children follow their parent directly, two spaces deeper for each level.
    if (kind == "submenu") outline(entry.at("items").as_array(), depth + 1, out);
  }
}

// Passes the menu through a tray instead of reading the BuiltMenu, so the comparison covers what
// the tray was given to show. Each call makes its own host, so no menu is left over from the call
// before.
std::string shown(const BuiltMenu& built) {
  auto host = platform::make_tray_model_host();
  platform::TrayOptions options;
  options.id = std::string(kTrayId);
  auto tray = host->create(std::move(options));
  EXPECT_TRUE(tray.ok());
  QN_EXPECT_OK((*tray)->set_menu(built.menu));
  auto json = boost::json::parse(platform::tray_model(*host, kTrayId)->menu_json());
  std::string out;
  outline(json.as_object().at("items").as_array(), 0, out);
  return out;
}

// A proxy with a delay history, oldest first; without arguments the history is empty.
mihomo::Proxy node(std::vector<std::uint16_t> delays = {}) {
  mihomo::Proxy p;
  for (std::uint16_t d : delays) p.history.push_back({"t", d});
  return p;
}

mihomo::Proxy group(std::vector<std::string> all, std::optional<std::string> now, bool hidden = false) {
  mihomo::Proxy p;
  p.all = std::move(all);
  p.now = std::move(now);
  // Otherwise hidden stays unset, so the visible groups also cover the case of a core that leaves
  // the field out.
  if (hidden) p.hidden = true;
  return p;
}

// Covers the limits of the delay text and the groups that are left out. Delays 1 and 9999 are
// shown, while 0 and 10000 give -ms. The name gone has no proxy of its own, Hidden is flagged and
// Empty has no members, so neither of those two groups gets an entry.
mihomo::Proxies sample_proxies() {
  mihomo::Proxies proxies;
  proxies.proxies["Auto"] = group({"n0", "n1", "n9999", "n10000", "gone"}, "n1");
  // The second argument is the node in use: n1 gets the check mark, while in Bravo, which has
  // none, no node is checked.
  proxies.proxies["Bravo"] = group({"n1"}, std::nullopt);
  proxies.proxies["GLOBAL"] = group({"Auto", "DIRECT"}, "Auto");
  proxies.proxies["Hidden"] = group({"n1"}, "n1", true);
  proxies.proxies["Empty"] = group({}, std::nullopt);
  // Only the last delay counts: the 30 before it does not rescue the 0, so n0 shows -ms.
  proxies.proxies["n0"] = node({30, 0});
  proxies.proxies["n1"] = node({1});
  proxies.proxies["n9999"] = node({9999});
  proxies.proxies["n10000"] = node({10000});
  return proxies;
}

IProfiles two_profiles() {
  IProfiles profiles;
  profiles.current = TriStr("b");
  PrfItem a;
  a.uid = TriStr("a");
  a.name = TriStr("Home");
  PrfItem b;
  b.uid = TriStr("b");
  b.name = TriStr("Work");
  PrfItem nameless;
  // Has an id but no name, so it gets no menu item; the expected head lists only Home and Work.
  nameless.uid = TriStr("c");
  profiles.items = std::vector<PrfItem>{a, b, nameless};
  return profiles;
}

// The entries after the proxy part with every switch off. TUN mode is disabled because the inputs
// say it is not available, and the core restart sits under More because the state defaults to a
// running core. The version is written out, so this text has to change along with the
// application's version.
const char* const kTail =
    "---\n"
    "tray_system_proxy \"System Proxy\" [ ]\n"
    "tray_tun_mode \"TUN Mode\" [ ] (off)\n"
    "---\n"
    "tray_lightweight_mode \"Lightweight Mode\" [ ]\n"
    "tray_open_dir \"Open Directory\"\n"
    "  tray_conf_dir \"Configuration Directory\"\n"
    "  tray_core_dir \"Core Directory\"\n"
    "  tray_logs_dir \"Log Directory\"\n"
    "  tray_app_log \"Application Log\"\n"
    "  tray_core_log \"Core Log\"\n"
    "tray_more \"More\"\n"
    "  tray_copy_env \"Copy Environment Variables\"\n"
    "  tray_close_all_connections \"Close All Connections\"\n"
    "  tray_restart_clash \"Restart Clash Core\"\n"
    "  tray_restart_app \"Restart Application\"\n"
    "  tray_kestrin_version \"Kestrin Version 2.6.0\"\n"
    "---\n"
    "tray_exit \"Exit\"\n";

// The entries before the proxy part in rule mode, for the profiles of two_profiles with b as the
// current one.
const char* const kHead =
    "tray_dashboard \"Dashboard\"\n"
    "---\n"
    "tray_outbound_modes \"Outbound Modes (Rule)\"\n"
    "  tray_rule_mode \"Rule Mode\" [x]\n"
    "  tray_global_mode \"Global Mode\" [ ]\n"
    "  tray_direct_mode \"Direct Mode\" [ ]\n"
    "---\n"
    "tray_profiles \"Profiles\"\n"
    "  profiles_a \"Home\" [ ]\n"
    "  profiles_b \"Work\" [x]\n";

// The sample groups at top level, as rule mode shows them; GLOBAL is not among them in this mode.
const char* const kGroups =
    "proxy_group_Auto \"Auto\"\n"
    "  proxy_Auto_n0 \"n0   | -ms\" [ ]\n"
    "  proxy_Auto_n1 \"n1   | 1ms\" [x]\n"
    "  proxy_Auto_n9999 \"n9999   | 9999ms\" [ ]\n"
    "  proxy_Auto_n10000 \"n10000   | -ms\" [ ]\n"
    "  proxy_Auto_gone \"gone   | -ms\" [ ]\n"
    "proxy_group_Bravo \"Bravo\"\n"
    "  proxy_Bravo_n1 \"n1   | 1ms\" [ ]\n";

// Moves a block one submenu level down. The text must end with a newline: otherwise find gives
// npos, end + 1 wraps to 0 and the loop starts over.
std::string indent(std::string text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    out += "  " + text.substr(start, end - start + 1);
    start = end + 1;
  }
  return out;
}

// An empty display leaves the setting unset, which is a case of its own beside the written values.
struct Case {
  const char* name;
  std::optional<std::string> display;
  bool include_groups = true;
  std::string expected;
};

// Unset and default put the groups into a Proxies submenu and inline puts them at top level. Other
// texts, Default with a capital included, show no groups, and neither does a build told to leave
// them out, whatever the setting says.
TEST(TrayMenuTest, DisplayModesPlaceTheProxyGroups) {
  const Case cases[] = {
      {"unset", std::nullopt, true, std::string(kHead) + "tray_proxies \"Proxies\"\n" + indent(kGroups) + kTail},
      {"default", "default", true, std::string(kHead) + "tray_proxies \"Proxies\"\n" + indent(kGroups) + kTail},
      {"inline", "inline", true, std::string(kHead) + kGroups + kTail},
      {"disable", "disable", true, std::string(kHead) + kTail},
      {"other", "Default", true, std::string(kHead) + kTail},
      {"partial", "default", false, std::string(kHead) + kTail},
  };
  IProfiles profiles = two_profiles();
  for (const Case& c : cases) {
    IKestrin settings;
    if (c.display) settings.tray_proxy_groups_display_mode = TriStr(*c.display);
    // The state is filled by position: mode, system proxy, TUN, lightweight, groups. The
    // core_running flag is not given and stays true.
    MenuInputs in{
        {"rule", false, false, false, c.include_groups}, &settings, &profiles, std::nullopt, sample_proxies(), false};
    EXPECT_EQ(shown(create_tray_menu(in)), c.expected) << c.name;
  }
}

TEST(TrayMenuTest, GlobalModeListsOnlyTheVisibleGlobalGroup) {
  IKestrin settings;
  // Puts the three modes at top level, without the submenu that carries the current mode in its
  // title.
  settings.tray_inline_outbound_modes = true;
  settings.tray_proxy_groups_display_mode = TriStr("inline");
  IProfiles profiles;
  mihomo::Proxies proxies = sample_proxies();
  MenuInputs in{{"global", true, true, false, true}, &settings, &profiles, std::nullopt, proxies, true};
  // Auto shows -ms as a member here because a group's own delay history counts, and it has none.
  // With no profiles the submenu stays but is empty. The tail is reused from the separator before
  // the lightweight item, since the two switches above it differ.
  EXPECT_EQ(shown(create_tray_menu(in)),
            "tray_dashboard \"Dashboard\"\n"
            "---\n"
            "tray_rule_mode \"Rule Mode\" [ ]\n"
            "tray_global_mode \"Global Mode\" [x]\n"
            "tray_direct_mode \"Direct Mode\" [ ]\n"
            "---\n"
            "tray_profiles \"Profiles\"\n"
            "proxy_group_GLOBAL \"GLOBAL\"\n"
            "  proxy_GLOBAL_Auto \"Auto   | -ms\" [x]\n"
            "  proxy_GLOBAL_DIRECT \"DIRECT   | -ms\" [ ]\n"
            "---\n"
            "tray_system_proxy \"System Proxy\" [x]\n"
            "tray_tun_mode \"TUN Mode\" [x]\n" +
                std::string(kTail).substr(std::string(kTail).find("---\ntray_lightweight")));

  // Changes the copy held by the inputs. With GLOBAL hidden, global mode shows no groups at all
  // instead of falling back to the others.
  in.proxies->proxies["GLOBAL"].hidden = true;
  std::string hidden = shown(create_tray_menu(in));
  EXPECT_EQ(hidden.find("proxy_group"), std::string::npos) << hidden;
}

TEST(TrayMenuTest, ModeInOtherLetterCaseChecksNoModeAndTitlesRule) {
  IKestrin settings;
  IProfiles profiles;
  // Modes are compared with their letter case, so Global matches none of the three: no item is
  // checked, and the title falls back to Rule.
  MenuInputs in{{"Global", false, false, false, false}, &settings, &profiles, std::nullopt, std::nullopt, false};
  std::string menu = shown(create_tray_menu(in));
  EXPECT_NE(menu.find("tray_outbound_modes \"Outbound Modes (Rule)\"\n"
                      "  tray_rule_mode \"Rule Mode\" [ ]\n"
                      "  tray_global_mode \"Global Mode\" [ ]\n"
                      "  tray_direct_mode \"Direct Mode\" [ ]\n"),
            std::string::npos)
      << menu;
}

TEST(TrayMenuTest, RuntimeOrderFirstThenTheCoresOrder) {
  IKestrin settings;
  settings.tray_proxy_groups_display_mode = TriStr("inline");
  IProfiles profiles;
  mihomo::Proxies proxies;
  // Each group gets one member, because a group without any would not be listed.
  for (const char* name : {"A", "B", "C", "D"}) proxies.proxies[name] = group({"x"}, std::nullopt);
  // C and A have positions 0 and 1 and lead in that order; B and D have none and follow as the
  // core lists them, which makes CABD.
  MenuInputs in{{"rule", false, false, false, true}, &settings, &profiles,
                GroupOrder{{"C", 0}, {"A", 1}},      proxies,   false};
  std::string menu = shown(create_tray_menu(in));
  std::string order;
  // Twelve is the length of proxy_group_, so the character picked is the group's one-letter name.
  for (std::size_t at = menu.find("proxy_group_"); at != std::string::npos; at = menu.find("proxy_group_", at + 1))
    order += menu[at + 12];
  EXPECT_EQ(order, "CABD");
}

TEST(TrayMenuTest, AcceleratorsFromHotkeysSkipNumpadAndCmd) {
  IKestrin settings;
  // An entry without a comma is skipped, and the words numpad and Cmd are caught in these letter
  // cases. A third part is dropped, so Alt+S,extra gives Alt+S. Of two entries for one function
  // the later wins, here Ctrl+E.
  settings.hotkeys = std::vector<TriStr>{"quit,Ctrl+Q",
                                         "clash_mode_rule",
                                         "clash_mode_global,numpad1",
                                         "toggle_tun_mode,Cmd+T",
                                         "toggle_system_proxy,Alt+S,extra",
                                         "open_or_close_dashboard,Ctrl+D",
                                         "open_or_close_dashboard,Ctrl+E"};
  IProfiles profiles;
  MenuInputs in{{"rule", false, false, false, false}, &settings, &profiles, std::nullopt, std::nullopt, false};
  std::string menu = shown(create_tray_menu(in));
  EXPECT_NE(menu.find("tray_dashboard \"Dashboard\" <Ctrl+E>\n"), std::string::npos) << menu;
  EXPECT_NE(menu.find("tray_exit \"Exit\" <Ctrl+Q>\n"), std::string::npos);
  EXPECT_NE(menu.find("tray_system_proxy \"System Proxy\" [ ] <Alt+S>\n"), std::string::npos);
  // The newline straight after the check mark proves that no accelerator was added.
  EXPECT_NE(menu.find("tray_rule_mode \"Rule Mode\" [x]\n"), std::string::npos);
  EXPECT_NE(menu.find("tray_global_mode \"Global Mode\" [ ]\n"), std::string::npos);
  EXPECT_NE(menu.find("tray_tun_mode \"TUN Mode\" [ ] (off)\n"), std::string::npos);
}

TEST(TrayMenuTest, LabelsFollowTheLocale) {
  IKestrin settings;
  IProfiles profiles;
  MenuInputs in{{"direct", false, false, true, false}, &settings, &profiles, std::nullopt, std::nullopt, true};
  i18n::apply_language("zh");
  std::string zh = shown(create_tray_menu(in));
  EXPECT_NE(zh.find("tray_outbound_modes \"出站模式 (直连)\"\n"), std::string::npos) << zh;
  EXPECT_NE(zh.find("tray_kestrin_version \"Kestrin 版本 2.6.0\"\n"), std::string::npos);
  EXPECT_NE(zh.find("tray_lightweight_mode \"轻量模式\" [x]\n"), std::string::npos);
  // A language without texts of its own leaves the current one in place, so the menu stays Chinese
  // and does not turn English.
  i18n::apply_language("fr");
  EXPECT_EQ(shown(create_tray_menu(in)), zh);
  // Also restores English for the tests that run later in the same process.
  i18n::apply_language("en");
  EXPECT_NE(shown(create_tray_menu(in)).find("tray_exit \"Exit\"\n"), std::string::npos);
}

TEST(TrayMenuTest, NodeIdsNameExactlyTheNodeShown) {
  IKestrin settings;
  settings.tray_proxy_groups_display_mode = TriStr("inline");
  IProfiles profiles;
  mihomo::Proxies proxies;
  proxies.proxies["my"] = group({"group_node"}, std::nullopt);
  // Both groups spell proxy_my_group_node: my with group_node, and my_group with node. The first
  // built keeps the plain id and the second gets #2. That id is then taken when node#2 comes
  // along, so it becomes proxy_my_group_node#2#2.
  proxies.proxies["my_group"] = group({"node", "node#2"}, std::nullopt);
  MenuInputs in{{"rule", false, false, false, true}, &settings, &profiles, std::nullopt, proxies, false};
  BuiltMenu built = create_tray_menu(in);
  using Names = std::optional<std::pair<std::string, std::string>>;
  EXPECT_EQ(node_names(built.nodes, "proxy_my_group_node"), (Names{{"my", "group_node"}}));
  EXPECT_EQ(node_names(built.nodes, "proxy_my_group_node#2"), (Names{{"my_group", "node"}}));
  // A node whose own name ends like a suffix still gets an id of its own.
  EXPECT_EQ(node_names(built.nodes, "proxy_my_group_node#2#2"), (Names{{"my_group", "node#2"}}));
  // An id that no item received is not resolved, even though it looks like the next suffix in the
  // row.
  EXPECT_EQ(node_names(built.nodes, "proxy_my_group_node#3"), std::nullopt);
}

}  // namespace
}  // namespace tray
