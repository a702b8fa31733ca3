#include "platform/windows/tray_menu.hpp"

#include "platform/windows/wide.hpp"
#include "platform/windows/win_error.hpp"

namespace platform::windows_impl {
namespace {

std::wstring without_mnemonics(const std::wstring& text) {
  std::wstring escaped;
  escaped.reserve(text.size());
  for (wchar_t c : text) {
    escaped += c;
    if (c == L'&') escaped += L'&';
  }
  return escaped;
}

bool fill(HMENU menu, const std::vector<MenuItem>& items, std::vector<std::string>& commands) {
  for (const MenuItem& item : items) {
    const std::wstring text = tray_menu_text(item);
    UINT flags = item.enabled ? MF_ENABLED : MF_GRAYED;
    switch (item.kind) {
      case MenuItemKind::Separator:
        if (!::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr)) return false;
        continue;
      case MenuItemKind::Submenu: {
        TrayMenuHandle sub(::CreatePopupMenu());
        if (!sub || !fill(sub.get(), item.items, commands)) return false;
        if (!::AppendMenuW(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub.get()), text.c_str())) return false;
        // The menu owns it now and destroys it with itself.
        sub.release();
        continue;
      }
      case MenuItemKind::Check:
        flags |= item.checked ? MF_CHECKED : MF_UNCHECKED;
        break;
      case MenuItemKind::Item:
        break;
    }
    commands.push_back(item.id);
    const UINT command = kFirstTrayCommand + static_cast<UINT>(commands.size() - 1);
    if (!::AppendMenuW(menu, flags | MF_STRING, command, text.c_str())) return false;
  }
  return true;
}

}  // namespace

std::wstring tray_menu_text(const MenuItem& item) {
  std::wstring text = without_mnemonics(wide(item.text));
  if (item.accelerator) text += L"\t" + wide(*item.accelerator);
  return text;
}

Result<TrayMenuHandle> build_tray_menu(const std::vector<MenuItem>& items, std::vector<std::string>& commands) {
  TrayMenuHandle menu(::CreatePopupMenu());
  std::vector<std::string> ids;
  if (!menu || !fill(menu.get(), items, ids)) return last_error("failed to build the tray menu");
  commands = std::move(ids);
  return menu;
}

}  // namespace platform::windows_impl
