/*
 * Builds the windowed client's parts: page content and callbacks go into the webview settings, the
 * settings into one window system, and that system into both the desktop and the shell. Either
 * fallible step, finding the data home or making the window system, returns its error to the
 * caller before any parts exist. Failures after that arrive through the callbacks instead.
 */
#include <fmt/format.h>

#include "app/gtk/page_content.hpp"
#include "app/gtk/web_desktop.hpp"
#include "app/startup_failure.hpp"
#include "app/win/win_app.hpp"
#include "logging/log.hpp"
#include "platform/desktop_shell.hpp"
#include "platform/global_shortcut.hpp"
#include "runtime/async_handler.hpp"
#include "runtime/runtime_handle.hpp"
#include "utils/dirs.hpp"

namespace app {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::utils::window_manager";

}  // namespace

Result<AppParts> make_win_parts(const app_context::EmbeddedAssets& assets, std::string page_script) {
  auto content = std::make_shared<gtk::PageContent>(assets);
  QN_TRY(auto home, dirs::app_home_dir());
  platform::webview2::WebSettings settings;
  settings.scheme = std::string(gtk::kAppScheme);
  settings.data_dir = home / "webview" / "data";
  // The callback holds a share of the content, which the desktop is given too, so pages can be
  // served as long as either remains.
  settings.serve = [content](std::string_view path) { return content->serve(path); };
  settings.webview_failed = [](std::string_view label, const Error& error) {
    QN_LOG_ERROR(LogCategory::Window, "The webview of window {} could not be made: {:#}", label, error);
    // The window stays blank and no command would ever answer: the user is
    // told as of a failed start. The dialog waits for them, off the loop.
    Error failure = Error(error).context(fmt::format("the webview of window {} could not be made", label));
    // The error arrives by reference, so the task owns a copy with the window's label added.
    async_handler::spawn([failure = std::move(failure)]() -> runtime::Task<void> {
      co_await runtime::spawn_blocking([failure] { effects::record_startup_failure(failure); });
    });
  };
  settings.webview_note = [](std::string_view label, std::string_view note) {
    QN_LOG_WARN(LogCategory::Window, "The webview of window {}: {}", label, note);
  };
  // A link that fails to open is only logged; the client carries on.
  settings.open_link = [](std::string_view label, std::string_view uri) {
    Status opened = platform::shell_open(uri);
    if (!opened.ok()) {
      QN_LOG_ERROR(LogCategory::Window, "A link of window {} could not be opened: {:#}", label, opened.error());
    }
  };
  // The settings are moved away here, so every callback has to be set above.
  QN_TRY(auto windows, platform::webview2::WebViewWindowSystem::make(std::move(settings)));
  auto desktop = make_web_desktop({windows, content, std::move(page_script), platform::make_hot_keys()});
  return AppParts{shell::make_win_shell(windows), std::move(desktop)};
}

}  // namespace app
