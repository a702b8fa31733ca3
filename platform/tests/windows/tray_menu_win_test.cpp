// The tray's popup menu as Windows keeps it: names with "&" stay as they
// are written (stored doubled, which a menu shows as one "&"), submenus
// hold their items and the command numbers map back to the item ids.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/windows/tray_menu.hpp"

namespace platform::windows_impl {
namespace {

// GetMenuStringW returns the number of characters without the closing null, and 0 on failure, so a
// missing item and an empty text both come back as an empty string. The buffer has room for 255
// characters and the null; longer text would be cut.
std::wstring stored_text(HMENU menu, UINT position) {
  wchar_t text[256] = {};
  // MF_BYPOSITION makes the number a zero-based place in this menu; without it the number would be
  // looked up as a command number.
  const int length = ::GetMenuStringW(menu, position, text, 256, MF_BYPOSITION);
  return std::wstring(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

MenuItem item(MenuItemKind kind, std::string id, std::string text, std::vector<MenuItem> items = {}) {
  MenuItem made;
  made.kind = kind;
  made.id = std::move(id);
  made.text = std::move(text);
  made.items = std::move(items);
  return made;
}

TEST(TrayMenuWinTest, AnAmpersandInANameIsNoMnemonic) {
  struct Case {
    std::string text;
    std::optional<std::string> accelerator;
    std::wstring stored;
  };
  const std::vector<Case> cases{
      {"Dashboard", std::nullopt, L"Dashboard"},
      {"R&D profile", std::nullopt, L"R&&D profile"},
      {"&&", std::nullopt, L"&&&&"},
      {"Proxy & Co", "Ctrl+Shift+P", L"Proxy && Co\tCtrl+Shift+P"},
      {"\xE8\x8A\x82\xE7\x82\xB9&1", std::nullopt, L"\x8282\x70B9&&1"},
  };
  for (const Case& c : cases) {
    MenuItem entry = item(MenuItemKind::Item, "id", c.text);
    // The accelerator comes after the name, parted from it by a tab, which a Windows menu shows as
    // a column of its own: "Proxy & Co" with "Ctrl+Shift+P" is stored as "Proxy && Co", a tab and
    // "Ctrl+Shift+P".
    entry.accelerator = c.accelerator;
    EXPECT_EQ(tray_menu_text(entry), c.stored) << c.text;
    std::vector<std::string> commands;
    auto menu = build_tray_menu({entry}, commands);
    QN_ASSERT_OK(menu);
    EXPECT_EQ(stored_text(menu->get(), 0), c.stored) << c.text;
  }
}

TEST(TrayMenuWinTest, SubmenusKeepTheirNamesAndTheCommandsTheirOrder) {
  const std::vector<MenuItem> items{
      item(MenuItemKind::Item, "open_window", "Dashboard"),
      item(MenuItemKind::Submenu, "profiles", "Profiles",
           {item(MenuItemKind::Check, "profile_1", "Home & Work"), item(MenuItemKind::Check, "profile_2", "Spare")}),
      item(MenuItemKind::Submenu, "proxies", "Proxies",
           {item(MenuItemKind::Submenu, "group", "A&B group", {item(MenuItemKind::Check, "node", "HK & SG 01")})}),
      item(MenuItemKind::Separator, "", ""),
      item(MenuItemKind::Item, "quit", "Quit"),
  };
  std::vector<std::string> commands;
  auto menu = build_tray_menu(items, commands);
  QN_ASSERT_OK(menu);
  // Items are numbered depth first, and neither submenus nor separators take a number: open_window
  // is 0, profile_1 is 1, profile_2 is 2, node is 3 and quit is 4. An id's index here plus
  // kFirstTrayCommand is the item's number in the menu.
  EXPECT_EQ(commands, (std::vector<std::string>{"open_window", "profile_1", "profile_2", "node", "quit"}));
  HMENU top = menu->get();
  ASSERT_EQ(::GetMenuItemCount(top), 5);
  HMENU profiles = ::GetSubMenu(top, 1);
  ASSERT_NE(profiles, nullptr);
  EXPECT_EQ(stored_text(profiles, 0), L"Home && Work");
  EXPECT_EQ(::GetMenuItemID(profiles, 0), kFirstTrayCommand + 1);
  HMENU group = ::GetSubMenu(::GetSubMenu(top, 2), 0);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(stored_text(::GetSubMenu(top, 2), 0), L"A&&B group");

  MENUITEMINFOW info{};
  wchar_t text[64] = {};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_STRING | MIIM_ID;
  info.dwTypeData = text;
  info.cch = 64;
  ASSERT_TRUE(::GetMenuItemInfoW(group, 0, TRUE, &info));
  EXPECT_EQ(std::wstring(text), L"HK && SG 01");
  EXPECT_EQ(info.wID, kFirstTrayCommand + 3);
  // Quit's place and its index are both 4 by chance: the places count two submenus and a
  // separator, the index counts the three items inside the submenus.
  EXPECT_EQ(::GetMenuItemID(top, 4), kFirstTrayCommand + 4);
}

}  // namespace
}  // namespace platform::windows_impl
