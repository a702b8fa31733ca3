#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "error/result.hpp"
#include "platform/tray.hpp"

// The popup menu of a notify icon, built from the tray's items:
//   std::vector<std::string> commands;
//   QN_TRY(TrayMenuHandle menu, build_tray_menu(items, commands));
//   UINT chosen = ::TrackPopupMenuEx(menu.get(), TPM_RETURNCMD, ...);
//   // commands[chosen - kFirstTrayCommand] is the chosen item's id
namespace platform::windows_impl {

struct MenuDestroyer {
  void operator()(HMENU menu) const { ::DestroyMenu(menu); }
};
using TrayMenuHandle = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDestroyer>;

// The command number of the first item that has one.
constexpr UINT kFirstTrayCommand = 1;

// The item's text as a menu shows it: an "&" in a name stays an "&" (the
// menu would take it for a mnemonic), the accelerator after a tab.
std::wstring tray_menu_text(const MenuItem& item);

// The menu with its submenus; `commands` gets the ids of the items in the
// order of their command numbers. Nothing is kept of a menu that failed.
Result<TrayMenuHandle> build_tray_menu(const std::vector<MenuItem>& items, std::vector<std::string>& commands);

}  // namespace platform::windows_impl
