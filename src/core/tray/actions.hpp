#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "platform/tray.hpp"
#include "runtime/task.hpp"

// What a click on the tray does. The shell hands icon events and menu ids
// to the two intakes on its main thread; a click that passes the shared
// 300 ms gate starts its action as a detached task on the runtime.
//
//   options.on_icon_event = tray::on_tray_icon_event;
//   options.on_menu_event = tray::on_menu_event;
namespace tray {

enum class TrayClickAction : std::uint8_t { SystemProxy, TunMode, MainWindow, TrayMenu, Unknown };

// Exact, case-sensitive, untrimmed: "system_proxy", "tun_mode",
// "main_window", "tray_menu"; anything else is Unknown.
TrayClickAction parse_tray_event(std::string_view text);
std::string_view action_name(TrayClickAction action);

// The gate both intakes share, on the window clock's wall time: refused
// within 300 ms of the last accepted click unless the clock went back.
bool should_handle_tray_click();

void on_tray_icon_event(const platform::TrayIconEvent& event);
void on_menu_event(std::string_view menu_id);

// What tray_event asks of a left press on the icon.
runtime::Task<void> run_click_action();
// The action of a menu id.
runtime::Task<void> run_menu_action(std::string id);

}  // namespace tray

namespace clash {

// The core restarted under the update flag; a refusal or failure is
// noticed as set_config::error and logged.
runtime::Task<void> restart_clash_core();

}  // namespace clash

namespace feat::profile {

// Makes the profile current; a failure is logged.
runtime::Task<void> toggle_proxy_profile(std::string uid);

}  // namespace feat::profile
