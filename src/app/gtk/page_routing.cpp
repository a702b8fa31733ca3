/*
 * Connects webviews and the bridge in both directions. adopt registers a window's page under its
 * label and forwards the window's events until it is destroyed; receive finds that page again and
 * passes a message on with its origin.
 */
#include "app/gtk/page_routing.hpp"

#include <optional>
#include <utility>

#include <boost/json.hpp>

namespace app::gtk {
namespace {

// The quotes are part of the result because the payload has to be JSON text. A theme other than
// Dark counts as light.
std::string theme_word(platform::WindowTheme theme) {
  return theme == platform::WindowTheme::Dark ? "\"dark\"" : "\"light\"";
}

// The page event of a window event, as {name, payload JSON}.
std::optional<std::pair<std::string, std::string>> page_event(const platform::WindowEvent& event) {
  if (auto* focused = std::get_if<platform::Focused>(&event))
    return std::pair{std::string(focused->focused ? "window://focus" : "window://blur"), std::string("null")};
  if (auto* resized = std::get_if<platform::Resized>(&event)) {
    boost::json::object size{{"width", resized->size.width}, {"height", resized->size.height}};
    return std::pair{std::string("window://resized"), boost::json::serialize(size)};
  }
  if (std::holds_alternative<platform::CloseRequested>(event))
    return std::pair{std::string("window://close-requested"), std::string("null")};
  if (auto* theme = std::get_if<platform::ThemeChanged>(&event))
    return std::pair{std::string("window://theme-changed"), theme_word(theme->theme)};
  if (auto* visibility = std::get_if<platform::VisibilityChanged>(&event))
    return std::pair{std::string("window://visibility"),
                     std::string(visibility->visible ? R"({"visible":true})" : R"({"visible":false})")};
  // FilesDropped and Destroyed end up here too; adopt deals with those two itself.
  return std::nullopt;
}

}  // namespace

void PageRouting::adopt(const std::shared_ptr<platform::WebWindow>& window) {
  std::string label = window->label();
  auto page = std::make_shared<WebviewPage>(window);
  pages_[label] = page;
  bridge_->attach(page);
  // The handler captures `this`, so the routing must outlive the window's events. It also holds
  // the page, so the Destroyed branch detaches the very object that was attached without looking
  // it up.
  window->on_event([this, label, page](platform::WindowEvent& event) {
    if (auto* dropped = std::get_if<platform::FilesDropped>(&event)) bridge_->files_dropped(dropped->paths);
    if (auto forwarded = page_event(event)) bridge_->emit(forwarded->first, forwarded->second);
    if (std::holds_alternative<platform::Destroyed>(event)) {
      bridge_->detach(page);
      pages_.erase(label);
    }
  });
}

void PageRouting::receive(const std::shared_ptr<platform::WebWindow>& window, platform::PageMessage message) {
  auto page = pages_.find(window->label());
  // A message from a window that was not adopted, or that arrives after Destroyed, is dropped.
  if (page == pages_.end()) return;
  bridge::PageOrigin origin{window->label(), window->label(), message.app_origin, windows_};
  bridge_->receive(message.text, origin, page->second);
}

}  // namespace app::gtk
