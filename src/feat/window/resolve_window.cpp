/*
 * Builds the main window hidden and in its theme's colours, and shows it when a page load
 * finishes. theme_choice turns the setting into a mode, a window theme and a background; the mode
 * also goes into a script that themes the page itself. The page-load callback first offers each
 * load to PageRecovery, so a reload after a lost page process does not bring up a hidden window.
 */
#include <boost/json.hpp>
#include <fmt/format.h>

#include "feat/window/main_window.hpp"
#include "feat/window/page_recovery.hpp"
#include "feat/window/window_state.hpp"
#include "logging/log.hpp"
#include "platform/registry.hpp"

namespace resolve::window {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::utils::resolve::window";

constexpr platform::Rgba kDark{0x2E, 0x30, 0x3D, 0xFF};
constexpr platform::Rgba kLight{0xF5, 0xF5, 0xF5, 0xFF};
constexpr platform::LogicalSize kInitialSize{940, 700};
// Compared with a strict greater-than, so 520 is the smallest size kept, matching the minimum size
// set in build_main_window.
constexpr std::uint32_t kSmallestKept = 519;

// Runs on every new document, after the header that sets the two globals.
constexpr std::string_view kThemeScript = R"js((function () {
  console.log("[Quenor] 窗口初始化脚本开始执行");
  var colors = { darkBg: "#2E303D", lightBg: "#F5F5F5" };
  try {
    var given = window.__KESTRIN_INITIAL_THEME_COLORS;
    if (given && typeof given === "object" && typeof given.darkBg === "string" && typeof given.lightBg === "string") {
      colors = { darkBg: given.darkBg, lightBg: given.lightBg };
    }
  } catch (error) {
    console.warn("[Quenor] 读取初始主题颜色失败，使用默认颜色", error);
  }
  var prefersDark = false;
  try {
    prefersDark = !!(window.matchMedia && window.matchMedia("(prefers-color-scheme: dark)").matches);
  } catch (error) {
    console.warn("[Quenor] 读取系统主题偏好失败", error);
  }
  var mode = typeof window.__KESTRIN_INITIAL_THEME_MODE === "string" ? window.__KESTRIN_INITIAL_THEME_MODE : "system";
  var theme = mode === "dark" ? "dark" : mode === "light" ? "light" : prefersDark ? "dark" : "light";
  var background = theme === "dark" ? colors.darkBg : colors.lightBg;
  var text = theme === "dark" ? "#ffffff" : "#333";
  var paintRoot = function (root) {
    root.setAttribute("data-theme", theme);
    root.style.setProperty("--bg-color", background);
    root.style.setProperty("--text-color", text);
    root.style.colorScheme = theme;
    root.style.color = text;
  };
  // A Chromium webview runs this before the document element exists.
  if (document.documentElement) {
    paintRoot(document.documentElement);
  } else {
    var watch = new MutationObserver(function () {
      if (!document.documentElement) return;
      watch.disconnect();
      paintRoot(document.documentElement);
    });
    watch.observe(document, { childList: true });
  }
  var paintBody = function () {
    if (document.body) document.body.style.color = text;
  };
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", paintBody, { once: true });
  } else {
    paintBody();
  }
  try {
    localStorage.setItem("kestrin-theme-mode-cache", theme);
  } catch (error) {
    console.warn("[Quenor] 缓存主题模式失败", error);
  }
  console.log("[Quenor] 窗口初始化脚本执行完成");
})();
)js";

// The match is exact: "Dark", like any other unknown text, becomes "system".
std::string normalised_mode(std::string_view mode) {
  if (mode == "light" || mode == "dark") return std::string(mode);
  return "system";
}

bool system_uses_light_theme() {
  auto key = platform::registry::Key::open(platform::registry::Root::CurrentUser,
                                           "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                           platform::registry::Access::Query);
  if (!key) return false;
  auto value = key->get_value("AppsUseLightTheme");
  return value && value->number != 0;
}

// For window calls whose failure should not stop the caller: the error is logged and the next step
// runs.
void log_failure(const Status& status) {
  if (!status.ok()) QN_LOG_FAILURE(LogCategory::Window, status.error());
}

}  // namespace

ThemeChoice theme_choice(const std::optional<TriStr>& theme_mode) {
  std::string mode = normalised_mode(theme_mode ? std::string_view(*theme_mode) : std::string_view());
  if (mode == "light") return ThemeChoice{mode, platform::WindowTheme::Light, kLight};
  if (mode == "dark") return ThemeChoice{mode, platform::WindowTheme::Dark, kDark};
  // No explicit theme is set for "system"; only the background has to be decided now, from the
  // registry.
  return ThemeChoice{mode, std::nullopt, system_uses_light_theme() ? kLight : kDark};
}

std::string theme_mode_script_line(std::string_view mode, std::string_view dark, std::string_view light) {
  // JSON serialisation adds the quotes and escapes, so a quote or backslash in the text cannot end
  // the script's string literal early.
  auto quoted = [](std::string_view text) { return boost::json::serialize(boost::json::string(text)); };
  // The globals must precede the theme script, which reads them as soon as it runs. Doubled braces
  // are fmt's escape for single ones; the theme script is passed as an argument, so its own braces
  // need no doubling.
  return fmt::format(
      "window.__KESTRIN_INITIAL_THEME_MODE = {};\nwindow.__KESTRIN_INITIAL_THEME_COLORS = {{ darkBg: {}, lightBg: {} "
      "}};\n{}",
      quoted(normalised_mode(mode)), quoted(dark), quoted(light), kThemeScript);
}

Result<std::shared_ptr<platform::Window>> build_main_window(const app::MainWindowHost& app, const IKestrin& settings) {
  ThemeChoice choice = theme_choice(settings.theme_mode);
  platform::WindowOptions options;
  options.label = std::string(kMainLabel);
  options.app_path = settings.start_page ? std::string(std::string_view(*settings.start_page)) : "/";
  options.title = "Quenor";
  options.inner_size = kInitialSize;
  options.min_inner_size = {520, 520};
  options.visible = false;
  options.theme = choice.theme;
  options.background = choice.background;
  options.initialization_script = theme_mode_script_line(choice.mode, kDarkBackground, kLightBackground);
  // Appended after the theme script, so the page is themed before this script runs.
  if (!app.page_script.empty()) options.initialization_script += "\n" + app.page_script;
  // Held weakly so that the callback does not keep the window system alive. The recovery object is
  // captured strongly instead: watch stores only a weak pointer to it, so the callback's copy is
  // what keeps it alive once this function returns.
  std::weak_ptr<platform::WindowSystem> windows = app.windows;
  auto recovery = std::make_shared<PageRecovery>();
  options.on_page_load = [windows, recovery](platform::PageLoad load) {
    if (recovery->takes(load)) return;
    auto system = windows.lock();
    if (!system) return;
    // Looked up by label, because the callback is created before the window exists.
    if (auto window = system->find(kMainLabel)) show_after_load(*window, load);
  };
  QN_TRY(auto window, app.windows->build(std::move(options)));
  recovery->watch(window);
  // The chosen colour is applied to both the window and its webview, so neither shows a different
  // background before the page paints. A failure here still leaves a usable window to return.
  log_failure(window->set_background_color(choice.background));
  log_failure(window->set_webview_background_color(choice.background));
  fit_initial_size(*window);
  window_state::adopt(window);
  return window;
}

void fit_initial_size(platform::Window& window) {
  auto size = window.outer_size();
  // When the size cannot be read, the window is left as it is.
  if (!size) return;
  // Both directions must pass: 800 x 500 is replaced because of its height, while 520 x 520 is
  // kept.
  if (size->width > kSmallestKept && size->height > kSmallestKept) return;
  log_failure(window.set_size(kInitialSize));
  log_failure(window.center());
}

void show_after_load(platform::Window& window, platform::PageLoad load) {
  // Other load events are ignored, so the window does not appear before its page is ready. This
  // holds for every finished load passed in, not just the first: a later one shows and focuses the
  // window again.
  if (load != platform::PageLoad::Finished) return;
  QN_LOG_DEBUG(LogCategory::Window, "the main window's page load has ended; showing the window");
  log_failure(window.show());
  log_failure(window.set_focus());
}

}  // namespace resolve::window
