#include <gtest/gtest.h>

#include "core/hotkey/hotkey.hpp"
#include "error/testing/result_assertions.hpp"

namespace hotkey {
namespace {

TEST(HotkeyFunctionTest, NamesParseTrimmedAndExact) {
  for (const char* text : {"quit", " quit", "quit\t", "\u3000quit "})
    EXPECT_EQ(parse_function(text).value(), HotkeyFunction::Quit) << text;
  EXPECT_EQ(parse_function("clash_mode_global").value(), HotkeyFunction::ClashModeGlobal);
  EXPECT_EQ(name(HotkeyFunction::EntryLightweightMode), "entry_lightweight_mode");
  for (const char* text : {"Quit", "QUIT", "", " ", "quit_app"}) {
    auto refused = parse_function(text);
    ASSERT_FALSE(refused.ok()) << text;
    EXPECT_EQ(refused.error().message(), std::string("invalid hotkey function: ") + text);
  }
}

TEST(HotkeyMapTest, TrimmedPairsWithTheLaterKeyWinning) {
  EXPECT_EQ(parse_hotkeys({"quit, Ctrl+Q", "clash_mode_rule,Alt+R,extra", "nocomma", " toggle_tun_mode ,Ctrl+Q"}),
            (HotkeyMap{{"Alt+R", "clash_mode_rule"}, {"Ctrl+Q", "toggle_tun_mode"}}));
}

TEST(HotkeyMapTest, DiffTouchesOnlyChangedKeys) {
  HotkeyMap old_map{{"Alt+A", "quit"}, {"Alt+B", "clash_mode_rule"}, {"Alt+C", "toggle_tun_mode"}};
  HotkeyMap new_map{{"Alt+A", "quit"}, {"Alt+B", "clash_mode_direct"}, {"Alt+D", "toggle_system_proxy"}};
  HotkeyDiff diff = diff_hotkeys(old_map, new_map);
  EXPECT_EQ(diff.unregister, (std::vector<std::string>{"Alt+B", "Alt+C"}));
  EXPECT_EQ(diff.register_pairs, (std::vector<std::pair<std::string, std::string>>{{"Alt+B", "clash_mode_direct"},
                                                                                   {"Alt+D", "toggle_system_proxy"}}));
}

TEST(AcceleratorTest, ModifiersAndKeys) {
  EXPECT_EQ(platform::parse_accelerator("CmdOrCtrl+Shift+q").value(),
            (platform::Shortcut{platform::kModControl | platform::kModShift, platform::kVkQ}));
  EXPECT_EQ(platform::parse_accelerator("Alt+F12").value(), (platform::Shortcut{platform::kModAlt, 0x7B}));
  EXPECT_EQ(platform::parse_accelerator("Super+Digit5").value(), (platform::Shortcut{platform::kModWin, '5'}));
  EXPECT_EQ(platform::shortcut_text({platform::kModControl | platform::kModAlt, 'Q'}), "Ctrl+Alt+KeyQ");
  for (const char* text : {"", "Ctrl+", "Ctrl+Shift", "Ctrl+Nope", "Q+Ctrl", "Ctrl++Q"})
    EXPECT_FALSE(platform::parse_accelerator(text).ok()) << text;
}

}  // namespace
}  // namespace hotkey
