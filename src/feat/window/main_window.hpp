#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/kestrin/kestrin.hpp"
#include "error/result.hpp"
#include "platform/window.hpp"
#include "runtime/task.hpp"

// The main window at start-up: built hidden in the theme's background with
// a script that themes the page before the front end runs, and shown once
// its page has loaded. Every later "open the main window" without a window
// builds it the same way.
//   MainWindowHost app{windows, bridge::page_shim_script()};
//   bool created = co_await window_manager::create_main_window(app, true);
namespace app {

// What the main window is built with: the toolkit and the page script that
// follows the theme script (the page protocol's shim).
struct MainWindowHost {
  std::shared_ptr<platform::WindowSystem> windows;
  std::string page_script;
};

}  // namespace app

namespace resolve::window {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kDarkBackground = "#2E303D";
inline constexpr std::string_view kLightBackground = "#F5F5F5";

// theme_mode's choice: the mode text, the explicit window theme (light or
// dark only) and the background colour, which for "system" follows
// AppsUseLightTheme (non-zero: light; zero, missing or unreadable: dark).
struct ThemeChoice {
  std::string mode;
  std::optional<platform::WindowTheme> theme;
  platform::Rgba background;
  bool operator==(const ThemeChoice&) const = default;
};
ThemeChoice theme_choice(const std::optional<TriStr>& theme_mode);

std::string theme_mode_script_line(std::string_view mode, std::string_view dark, std::string_view light);

Result<std::shared_ptr<platform::Window>> build_main_window(const app::MainWindowHost& app, const IKestrin& settings);
// Windows smaller than 520 in either direction become 940 x 700, centred.
void fit_initial_size(platform::Window& window);
// Shows and focuses the window whenever its page has finished loading.
void show_after_load(platform::Window& window, platform::PageLoad load);

}  // namespace resolve::window

namespace window_manager {

// True when a window was created; reads the latest settings.
runtime::Task<bool> create_main_window(const app::MainWindowHost& app, bool should_create);

}  // namespace window_manager
