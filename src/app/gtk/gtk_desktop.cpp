/*
 * Builds the windowed client by giving one window system and one page content to both the shell
 * and the desktop. If the data home cannot be resolved, the error is returned and neither is
 * built.
 */
#include "app/gtk/gtk_app.hpp"
#include "app/gtk/web_desktop.hpp"
#include "platform/global_shortcut.hpp"
#include "utils/dirs.hpp"

namespace app {

std::shared_ptr<Desktop> make_gtk_desktop(GtkDesktopParts parts) {
  return make_web_desktop(
      {parts.windows, std::move(parts.content), std::move(parts.page_script), platform::make_x11_shortcuts()});
}

Result<platform::gtk::WebSettings> client_web_settings(std::shared_ptr<gtk::PageContent> content) {
  QN_TRY(auto home, dirs::app_home_dir());
  platform::gtk::WebSettings settings;
  settings.scheme = std::string(gtk::kAppScheme);
  settings.data_dir = home / "webview" / "data";
  settings.cache_dir = home / "webview" / "cache";
  // The closure shares ownership of the content, so the content lives at least as long as this
  // handler does.
  settings.serve = [content](std::string_view path) { return content->serve(path); };
  return settings;
}

Result<AppParts> make_gtk_parts(const app_context::EmbeddedAssets& assets, std::string page_script) {
  auto content = std::make_shared<gtk::PageContent>(assets);
  // Comes before the window system is made, so a failure here leaves nothing to undo.
  QN_TRY(auto settings, client_web_settings(content));
  auto windows = platform::gtk::GtkWindowSystem::make(std::move(settings));
  return AppParts{shell::make_gtk_shell(windows), make_gtk_desktop({windows, content, std::move(page_script)})};
}

}  // namespace app
