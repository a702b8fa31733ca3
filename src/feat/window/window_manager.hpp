#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "feat/window/main_window.hpp"
#include "platform/window.hpp"
#include "runtime/task.hpp"

// The main window, labelled "main": looked up through the application
// handle for every operation, never kept.
//   window_manager::install_host({windows, bridge::page_shim_script()});
//   WindowOperationResult shown = co_await window_manager::show_main_window();
namespace window_manager {

enum class MainWindowState : std::uint8_t { VisibleFocused, VisibleUnfocused, Minimized, Hidden, NotExist };
enum class WindowOperationResult : std::uint8_t { Shown, Hidden, Created, Destroyed, Failed, NoAction };
std::string_view debug_name(MainWindowState state);
std::string_view debug_name(WindowOperationResult result);

// The toolkit and page script new main windows are built with; also hands
// the windows to the application handle.
void install_host(app::MainWindowHost host);

// Builds the main window from the installed host and the latest settings.
runtime::Task<bool> create_main_window(bool should_create);

// Shows and focuses the main window, building it when it is missing.
// Refused (NoAction) within 625 ms of the last accepted operation.
runtime::Task<WindowOperationResult> show_main_window();
// Hides a visible window, shows a hidden or minimised one, builds a missing
// one; rate limited like show.
runtime::Task<WindowOperationResult> toggle_main_window();

// Unminimise, show, focus, then always-on-top on and off; every step is
// tried. Failed when unminimise, show or focus failed.
WindowOperationResult activate_main_window(platform::Window& window);
WindowOperationResult activate_existing_window(const std::shared_ptr<platform::Window>& window);
// Sends the window a close request, which the main window turns into hiding.
WindowOperationResult hide_main_window(const std::shared_ptr<platform::Window>& window);
WindowOperationResult destroy_main_window();

// The window found and its state; failed queries count as false.
std::pair<std::shared_ptr<platform::Window>, MainWindowState> main_window_state();
std::string window_status_text();
bool window_operation_allowed();

// The main window's own close handling: outside an exit a close request is
// vetoed and the window hidden.
void post_main_window_event(platform::WindowEvent& event);

}  // namespace window_manager
