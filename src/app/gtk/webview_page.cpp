#include "app/gtk/webview_page.hpp"

namespace app::gtk {

void WebviewPage::post(std::string message) {
  if (auto window = window_.lock()) window->post_message(std::move(message));
}

}  // namespace app::gtk
