/*
 * Fills the plugin table with bodies that steer or question a window. Each body first finds its
 * window through target_window, then either acts and answers null (control) or asks and answers
 * with JSON (query). Helpers that take arguments check them before they touch the window, so a
 * malformed call changes nothing. An error at any step becomes the result of the body.
 */
#include "app/bridge/window_plugin.hpp"

#include <boost/json.hpp>

#include "app/bridge/plugin_args.hpp"

namespace bridge {
namespace {

using platform::Window;

// The label falls back to the window the call came from. A page without a window set and an
// unknown label give the same message, so callers handle one error for both.
Result<std::shared_ptr<Window>> target_window(const PluginRequest& request) {
  const std::string label = optional_text(request.args, "label").value_or(request.origin.window);
  if (!request.origin.windows) return Error("window not found: " + label);
  auto window = request.origin.windows->find(label);
  if (!window) return Error("window not found: " + label);
  return window;
}

// Wraps an action as a body. `act` is captured by value because the body lives on in the table
// after add_window_plugin returns. The answer is the JSON text null, since bodies return
// serialized JSON.
template <class Act>
PluginBody control(Act act) {
  return [act](const PluginRequest& request) -> Result<std::string> {
    QN_TRY(auto window, target_window(request));
    QN_CHECK(act(*window, request.args));
    return std::string("null");
  };
}

// Wraps a question as a body. `ask` may give any type that value_from converts, such as a bool, a
// number, a text or an object; a text gets its quotes here, so dark becomes "dark".
template <class Ask>
PluginBody query(Ask ask) {
  return [ask](const PluginRequest& request) -> Result<std::string> {
    QN_TRY(auto window, target_window(request));
    QN_TRY(auto answer, ask(*window));
    return boost::json::serialize(boost::json::value_from(answer));
  };
}

// Strict about the type: 1 or "true" is refused and not converted.
Result<bool> bool_value(const json::JsonValue& args) {
  const auto* value = member(args, "value");
  if (!value || !value->is_bool()) return Error("missing required boolean argument `value`");
  return value->as_bool();
}

// Names the two sides for the page, as in {"width":800,"height":600}, and passes a failed query on
// unchanged.
Result<boost::json::object> size_answer(Result<platform::PhysicalSize> size) {
  if (!size.ok()) return std::move(size).error();
  return boost::json::object{{"width", size->width}, {"height", size->height}};
}

// Reads the state first; if that fails, the window is left as it is.
Status toggle_maximize(Window& window) {
  QN_TRY(bool maximized, window.is_maximized());
  return maximized ? window.unmaximize() : window.maximize();
}

// Expects {"value":{"width":800,"height":600}}. Each level is checked for null before the next
// lookup, and whole or fractional numbers both pass.
Status set_size(Window& window, const json::JsonValue& args) {
  const auto* value = member(args, "value");
  const auto* width = value ? member(*value, "width") : nullptr;
  const auto* height = value ? member(*value, "height") : nullptr;
  if (!width || !height || !width->is_number() || !height->is_number())
    return Error("missing required size argument `value` {width, height}");
  return window.set_size({width->to_number<double>(), height->to_number<double>()});
}

Status set_theme(Window& window, const json::JsonValue& args) {
  const std::optional<std::string> theme = optional_text(args, "value");
  // No theme is a valid request and reaches the window as nullopt, unlike an unknown name, which
  // is an error. Names are matched exactly, so "Dark" is refused.
  if (!theme) return window.set_theme(std::nullopt);
  if (*theme == "light") return window.set_theme(platform::WindowTheme::Light);
  if (*theme == "dark") return window.set_theme(platform::WindowTheme::Dark);
  return Error("unknown theme `" + *theme + "`");
}

Status set_background(Window& window, const json::JsonValue& args) {
  const auto* value = member(args, "value");
  if (!value || !value->is_array() || value->as_array().size() < 3)
    return Error("missing required colour argument `value` [r, g, b, a]");
  // Alpha starts opaque because the fourth entry is optional: [10, 20, 30] gives 10, 20, 30, 255.
  // Entries after the fourth are ignored.
  std::uint8_t channel[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i < value->as_array().size() && i < 4; ++i) {
    const auto& part = value->as_array()[i];
    if (!part.is_number()) return Error("a colour channel is a number");
    channel[i] = static_cast<std::uint8_t>(part.to_number<double>());
  }
  return window.set_background_color({channel[0], channel[1], channel[2], channel[3]});
}

}  // namespace

void add_window_plugin(PluginTable& table) {
  using Args = const json::JsonValue&;
  // Adapts a Window method without arguments to control, ignoring what the page sent. `ask` below
  // does the same for the yes-or-no getters.
  auto plain = [](Status (Window::*act)()) { return control([act](Window& window, Args) { return (window.*act)(); }); };
  auto ask = [](Result<bool> (Window::*get)() const) {
    return query([get](Window& window) { return (window.*get)(); });
  };
  table.insert({
      {"plugin:window|show", plain(&Window::show)},
      {"plugin:window|hide", plain(&Window::hide)},
      {"plugin:window|set_focus", plain(&Window::set_focus)},
      {"plugin:window|minimize", plain(&Window::minimize)},
      {"plugin:window|unminimize", plain(&Window::unminimize)},
      {"plugin:window|maximize", plain(&Window::maximize)},
      {"plugin:window|unmaximize", plain(&Window::unmaximize)},
      {"plugin:window|center", plain(&Window::center)},
      {"plugin:window|close", plain(&Window::close)},
      {"plugin:window|destroy", plain(&Window::destroy)},
      {"plugin:window|start_dragging", plain(&Window::start_dragging)},
      {"plugin:window|toggle_maximize", control([](Window& window, Args) { return toggle_maximize(window); })},
      {"plugin:window|internal_toggle_maximize", control([](Window& window, Args) { return toggle_maximize(window); })},
      {"plugin:window|set_fullscreen", control([](Window& window, Args args) -> Status {
         // A bad argument returns here, before the window is called.
         QN_TRY(bool on, bool_value(args));
         return window.set_fullscreen(on);
       })},
      {"plugin:window|set_always_on_top", control([](Window& window, Args args) -> Status {
         QN_TRY(bool on, bool_value(args));
         return window.set_always_on_top(on);
       })},
      {"plugin:window|set_decorations", control([](Window& window, Args args) -> Status {
         QN_TRY(bool decorated, bool_value(args));
         return window.set_decorations(decorated);
       })},
      {"plugin:window|set_title", control([](Window& window, Args args) -> Status {
         QN_TRY(auto title, required_text(args, "value"));
         return window.set_title(std::move(title));
       })},
      {"plugin:window|set_size", control(set_size)},
      {"plugin:window|set_theme", control(set_theme)},
      {"plugin:window|set_background_color", control(set_background)},
      {"plugin:window|is_visible", ask(&Window::is_visible)},
      {"plugin:window|is_focused", ask(&Window::is_focused)},
      {"plugin:window|is_minimized", ask(&Window::is_minimized)},
      {"plugin:window|is_maximized", ask(&Window::is_maximized)},
      {"plugin:window|is_fullscreen", ask(&Window::is_fullscreen)},
      {"plugin:window|is_decorated", ask(&Window::is_decorated)},
      {"plugin:window|inner_size", query([](Window& window) { return size_answer(window.inner_size()); })},
      {"plugin:window|outer_size", query([](Window& window) { return size_answer(window.outer_size()); })},
      {"plugin:window|scale_factor", query([](Window& window) { return window.scale_factor(); })},
      {"plugin:window|theme", query([](Window& window) -> Result<std::string> {
         QN_TRY(auto theme, window.theme());
         // There are two answers only: whatever is not Dark is reported as light.
         return std::string(theme == platform::WindowTheme::Dark ? "dark" : "light");
       })},
      {"plugin:webview|internal_toggle_devtools", plain(&Window::open_devtools)},
  });
}

}  // namespace bridge
