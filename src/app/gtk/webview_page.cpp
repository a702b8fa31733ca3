#include "app/gtk/webview_page.hpp"

#include <boost/json.hpp>

namespace app::gtk {

std::string deliver_script(std::string_view message) {
  return "window.__QUENOR_IPC__.__deliver(" + boost::json::serialize(boost::json::string(message)) + ")";
}

void WebviewPage::post(std::string message) {
  if (auto window = window_.lock()) window->evaluate_script(deliver_script(message));
}

}  // namespace app::gtk
