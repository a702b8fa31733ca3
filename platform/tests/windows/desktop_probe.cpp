// The tray icon, its menu, a hot key and a notification on the Windows
// shell, for desktop_probe_test to drive from outside: it prints "ready"
// with the taskbar's place, then every event, and ends when "quit" is
// chosen from the menu (exit 0 once the hot key was also pressed and
// released) or after two minutes (exit 1).
#include <windows.h>

#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "platform/global_shortcut.hpp"
#include "platform/notification.hpp"
#include "platform/tray.hpp"
#include "platform/windows/ui_loop.hpp"

namespace {

// Flushes after each line, because output to a pipe is otherwise held back in a buffer and the
// driving test would not see an event when it happens.
void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// A 16 x 16 picture: a blue disc with a white ring.
platform::RgbaImage picture() {
  platform::RgbaImage image{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0)};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Coordinates are doubled so that the centre, which lies between pixels 7 and 8, stays a
      // whole number. The disc ends at 15 squared (225) and the ring starts beyond 11 squared
      // (121). In row 7, x=0 gives 225+1=226 and stays transparent, x=1 gives 169+1=170 and is
      // ring, and x=7 gives 2 and is blue.
      int dx = 2 * x - 15, dy = 2 * y - 15, r = dx * dx + dy * dy;
      std::uint8_t* p = &image.rgba[static_cast<std::size_t>(y * 16 + x) * 4];
      if (r > 225) continue;
      bool ring = r > 121;
      p[0] = ring ? 255 : 30;
      p[1] = ring ? 255 : 110;
      p[2] = 255;
      p[3] = 255;
    }
  }
  return image;
}

// The ids are what the menu callback in main prints, and "quit" is the one it acts on. The
// shortcut text on the proxy item matches the hot key registered there.
platform::TrayMenu menu() {
  using platform::MenuItem;
  using platform::MenuItemKind;
  return platform::TrayMenu{{
      MenuItem{MenuItemKind::Item, "open_window", "Dashboard", true, false, std::nullopt, {}},
      MenuItem{MenuItemKind::Check, "system_proxy", "System Proxy", true, true, "Ctrl+Shift+Q", {}},
      MenuItem{MenuItemKind::Submenu,
               "proxy_mode",
               "Proxy Mode",
               true,
               false,
               std::nullopt,
               {MenuItem{MenuItemKind::Check, "rule_mode", "Rule", true, true, std::nullopt, {}},
                MenuItem{MenuItemKind::Check, "global_mode", "Global", true, false, std::nullopt, {}}}},
      MenuItem{MenuItemKind::Separator, "", "", true, false, std::nullopt, {}},
      MenuItem{MenuItemKind::Item, "quit", "Quit", true, false, std::nullopt, {}},
  }};
}

// The desktop's explorer starts beside the program: its taskbar comes
// within seconds.
HWND taskbar() {
  // Tries 600 times, 100 ms apart, so it gives up with null after about a minute.
  for (int i = 0; i < 600; ++i) {
    if (HWND bar = ::FindWindowW(L"Shell_TrayWnd", nullptr)) return bar;
    ::Sleep(100);
  }
  return nullptr;
}

}  // namespace

int main() {
  if (!platform::ui::open()) {
    say("no desktop");
    return 1;
  }
  HWND bar = taskbar();
  // The callbacks below hold these flags by reference, so they are declared before the tray and
  // the hot keys and outlive them.
  bool pressed = false;
  bool released = false;
  bool chose_quit = false;
  auto host = platform::make_desktop_tray_host();
  if (!host.ok()) {
    say(fmt::format("no tray host: {:#}", host.error()));
    return 1;
  }
  platform::TrayOptions options;
  options.id = "quenor-tray";
  options.icon = picture();
  options.tooltip = "Quenor";
  options.on_menu_event = [&](std::string_view id) {
    say(fmt::format("menu {}", id));
    // Other choices are only printed. Quitting here ends the loop, and main then works out its
    // exit code from the flags.
    if (id != "quit") return;
    chose_quit = true;
    platform::ui::quit();
  };
  options.on_icon_event = [](const platform::TrayIconEvent& event) {
    if (auto* click = std::get_if<platform::TrayClick>(&event)) {
      say(fmt::format("click {} {}", int(click->button), click->state == platform::ButtonState::Down ? "down" : "up"));
    }
  };
  auto tray = (*host)->create(std::move(options));
  if (!tray.ok()) {
    say(fmt::format("no tray icon: {:#}", tray.error()));
    return 1;
  }
  if (auto set = (*tray)->set_menu(menu()); !set.ok()) {
    say(fmt::format("no menu: {:#}", set.error()));
    return 1;
  }
  auto keys = platform::make_hot_keys();
  auto shortcut = keys->parse("Ctrl+Shift+Q");
  auto registered = keys->register_shortcut(*shortcut, [&](const platform::Shortcut&, platform::KeyState state) {
    bool down = state == platform::KeyState::Pressed;
    (down ? pressed : released) = true;
    say(down ? "hotkey pressed" : "hotkey released");
  });
  if (!registered.ok()) {
    say(fmt::format("no hot key: {:#}", registered.error()));
    return 1;
  }
  if (auto shown = platform::show_notification("Quenor", "System proxy is on"); !shown.ok()) {
    say(fmt::format("no notification: {:#}", shown.error()));
    return 1;
  }
  // Stays all zero when no taskbar was found, and the line then reads "ready 0 0 0 0".
  RECT place{};
  if (bar) ::GetWindowRect(bar, &place);
  // Printed once the icon, menu, hot key and notification are all set up, so whoever waits for
  // this line can start acting on them.
  say(fmt::format("ready {} {} {} {}", place.left, place.top, place.right, place.bottom));
  ::SetTimer(nullptr, 0, 120000, [](HWND, UINT, UINT_PTR, DWORD) { platform::ui::quit(); });
  // The timer set above has no window, so its callback is called from this thread's message loop
  // and the two-minute limit depends on the loop running.
  platform::ui::run();
  // Running out of time gives 1 even if the hot key was pressed and released, since quit was not
  // chosen.
  return pressed && released && chose_quit ? 0 : 1;
}
