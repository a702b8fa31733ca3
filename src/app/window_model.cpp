/*
 * Keeps a window as a record of flags, size, position, theme and title behind one mutex, and turns
 * edits of that record into events. The setters and set_state hand an edit to change, which
 * applies it under the lock, compares copies from before and after, and tells the listeners and
 * the page once the lock is released. The getters read single fields under the same lock. close
 * goes its own way, because it must see the listeners' answer before it decides whether to hide.
 * ModelWindows hands out the one shared model instead of building windows.
 */
#include "app/window_model.hpp"

#include <boost/json.hpp>

namespace app {
namespace {

std::string_view theme_word(platform::WindowTheme theme) {
  return theme == platform::WindowTheme::Dark ? "dark" : "light";
}

}  // namespace

WindowModel::WindowModel(std::string label, PageEvents notify) : label_(std::move(label)), notify_(std::move(notify)) {}

boost::json::object WindowModel::state() const {
  std::lock_guard guard(lock_);
  return {{"visible", state_.visible},     {"focused", state_.focused},       {"minimized", state_.minimized},
          {"maximized", state_.maximized}, {"fullscreen", state_.fullscreen}, {"decorated", state_.decorated},
          {"width", state_.width},         {"height", state_.height},         {"theme", theme_word(state_.theme)}};
}

Status WindowModel::set_state(const boost::json::object& changes) {
  // All edits go to this copy, and change runs only after the whole loop has passed. With
  // {"visible": true, "width": -1} the width is refused and visible keeps its old value, with no
  // event fired.
  State wanted;
  {
    std::lock_guard guard(lock_);
    wanted = state_;
  }
  for (const auto& [key, value] : changes) {
    bool* flag = key == "visible"      ? &wanted.visible
                 : key == "focused"    ? &wanted.focused
                 : key == "minimized"  ? &wanted.minimized
                 : key == "maximized"  ? &wanted.maximized
                 : key == "fullscreen" ? &wanted.fullscreen
                 : key == "decorated"  ? &wanted.decorated
                                       : nullptr;
    if (flag) {
      if (!value.is_bool()) return Error("`" + std::string(key) + "` is a boolean");
      *flag = value.as_bool();
      continue;
    }
    if (key == "width" || key == "height") {
      // Boost.JSON holds 800.0 as a double, so it is refused although it is a whole number. The
      // bounds 0 and 100000 both pass, and they make the cast to 32 bits below lossless.
      if (!value.is_int64() || value.as_int64() < 0 || value.as_int64() > 100000)
        return Error("`" + std::string(key) + "` is a size in pixels");
      (key == "width" ? wanted.width : wanted.height) = static_cast<std::uint32_t>(value.as_int64());
      continue;
    }
    if (key == "theme") {
      if (!value.is_string() || (value.as_string() != "light" && value.as_string() != "dark"))
        return Error("`theme` is \"light\" or \"dark\"");
      wanted.theme = value.as_string() == "dark" ? platform::WindowTheme::Dark : platform::WindowTheme::Light;
      continue;
    }
    // An unknown key fails the whole call rather than being skipped, so members read before it are
    // dropped as well.
    return Error("unknown window state `" + std::string(key) + "`");
  }
  change([&](State& state) {
    // The title can't be set through this call, so the one in force at this moment is kept instead
    // of the older one in the copy.
    const std::string title = state.title;
    state = wanted;
    state.title = title;
  });
  return Status{};
}

// The edit runs with the mutex held, and the mutex isn't recursive, so an edit must touch only the
// State it is given and call no method of the model. The events go out after the lock is released,
// which lets a listener call getters and setters without deadlock. Changes to maximized,
// fullscreen, decorated, position or title are stored without an event.
void WindowModel::change(const std::function<void(State&)>& edit) {
  State before, after;
  {
    std::lock_guard guard(lock_);
    before = state_;
    edit(state_);
    after = state_;
  }
  // On screen, as a toolkit window reports it: shown and not minimized.
  const bool was_shown = before.visible && !before.minimized;
  // Both flags count together: minimizing a visible window goes from true to false and fires,
  // while minimizing a hidden one is false before and after and fires nothing.
  const bool shown = after.visible && !after.minimized;
  if (was_shown != shown) {
    fire(platform::VisibilityChanged{shown});
    notify_("window://visibility", shown ? R"({"visible":true})" : R"({"visible":false})");
  }
  if (before.focused != after.focused) {
    fire(platform::Focused{after.focused});
    notify_(after.focused ? "window://focus" : "window://blur", "null");
  }
  if (before.width != after.width || before.height != after.height) {
    fire(platform::Resized{{after.width, after.height}});
    notify_("window://resized",
            boost::json::serialize(boost::json::object{{"width", after.width}, {"height", after.height}}));
  }
  if (before.theme != after.theme) {
    fire(platform::ThemeChanged{after.theme});
    // Serializing a JSON value puts quotes around the word, so the payload is itself valid JSON,
    // as it is for the other events.
    notify_("window://theme-changed", boost::json::serialize(boost::json::value(theme_word(after.theme))));
  }
}

// Calls a copy of the list, so a listener may add or remove listeners without deadlock or a broken
// iteration. One removed during the round is still called from the copy, and one added then first
// hears the next event.
void WindowModel::fire(platform::WindowEvent event) {
  std::vector<std::pair<platform::ListenerId, std::function<void(platform::WindowEvent&)>>> listeners;
  {
    std::lock_guard guard(lock_);
    listeners = listeners_;
  }
  for (auto& [id, listener] : listeners) listener(event);
}

platform::ListenerId WindowModel::on_event(std::function<void(platform::WindowEvent&)> listener) {
  std::lock_guard guard(lock_);
  // Counting starts at 1 and goes on after removals, so a stale id doesn't come to mean a newer
  // listener.
  platform::ListenerId id = ++last_listener_;
  listeners_.emplace_back(id, std::move(listener));
  return id;
}

void WindowModel::remove_listener(platform::ListenerId id) {
  std::lock_guard guard(lock_);
  // An id that isn't in the list removes nothing.
  std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

// The model has no frame to measure, so both sizes are the same even while decorated is true.
Result<platform::PhysicalSize> WindowModel::outer_size() const { return inner_size(); }
Result<platform::PhysicalSize> WindowModel::inner_size() const {
  std::lock_guard guard(lock_);
  return platform::PhysicalSize{state_.width, state_.height};
}
Result<platform::Position> WindowModel::outer_position() const {
  std::lock_guard guard(lock_);
  return state_.position;
}
Result<bool> WindowModel::is_visible() const {
  std::lock_guard guard(lock_);
  return state_.visible;
}
Result<bool> WindowModel::is_focused() const {
  std::lock_guard guard(lock_);
  return state_.focused;
}
Result<bool> WindowModel::is_minimized() const {
  std::lock_guard guard(lock_);
  return state_.minimized;
}
Result<bool> WindowModel::is_maximized() const {
  std::lock_guard guard(lock_);
  return state_.maximized;
}
Result<bool> WindowModel::is_fullscreen() const {
  std::lock_guard guard(lock_);
  return state_.fullscreen;
}
Result<bool> WindowModel::is_decorated() const {
  std::lock_guard guard(lock_);
  return state_.decorated;
}
Result<platform::WindowTheme> WindowModel::theme() const {
  std::lock_guard guard(lock_);
  return state_.theme;
}

Status WindowModel::show() {
  change([](State& state) { state.visible = true; });
  return Status{};
}
Status WindowModel::hide() {
  change([](State& state) {
    state.visible = false;
    // Focus is dropped in the same edit, so hiding a focused window yields the visibility event
    // and then the blur. The minimized flag stays as it was.
    state.focused = false;
  });
  return Status{};
}
Status WindowModel::set_focus() {
  // On a hidden window this leaves focused false, and the call still reports success.
  change([](State& state) { state.focused = state.visible; });
  return Status{};
}
Status WindowModel::minimize() {
  change([](State& state) { state.minimized = true; });
  return Status{};
}
Status WindowModel::unminimize() {
  change([](State& state) { state.minimized = false; });
  return Status{};
}
Status WindowModel::maximize() {
  change([](State& state) { state.maximized = true; });
  return Status{};
}
Status WindowModel::unmaximize() {
  change([](State& state) { state.maximized = false; });
  return Status{};
}
Status WindowModel::set_fullscreen(bool fullscreen) {
  change([fullscreen](State& state) { state.fullscreen = fullscreen; });
  return Status{};
}
Status WindowModel::set_decorations(bool decorated) {
  change([decorated](State& state) { state.decorated = decorated; });
  return Status{};
}
Status WindowModel::set_size(platform::LogicalSize size) {
  change([size](State& state) {
    // scale_factor is fixed at 1.0, so logical and physical pixels coincide and the numbers are
    // stored without scaling.
    state.width = static_cast<std::uint32_t>(size.width);
    state.height = static_cast<std::uint32_t>(size.height);
  });
  return Status{};
}
Status WindowModel::set_position(platform::Position position) {
  change([position](State& state) { state.position = position; });
  return Status{};
}
Status WindowModel::set_title(std::string title) {
  change([&title](State& state) { state.title = std::move(title); });
  return Status{};
}
Status WindowModel::set_theme(std::optional<platform::WindowTheme> theme) {
  // No theme given means Light, so clearing the theme of a dark model fires a theme change.
  change([theme](State& state) { state.theme = theme.value_or(platform::WindowTheme::Light); });
  return Status{};
}

// A close request that no listener prevents hides the window, as the main
// window's close does.
Status WindowModel::close() {
  // This loop doesn't use fire, which takes its event by value: a listener's prevented flag would
  // be set on that copy and lost here.
  platform::WindowEvent event{platform::CloseRequested{}};
  std::vector<std::pair<platform::ListenerId, std::function<void(platform::WindowEvent&)>>> listeners;
  {
    std::lock_guard guard(lock_);
    listeners = listeners_;
  }
  for (auto& [id, listener] : listeners) listener(event);
  // The page hears of the request whether or not a listener prevented it, and before any
  // visibility event from hide.
  notify_("window://close-requested", "null");
  if (!std::get<platform::CloseRequested>(event).prevented) return hide();
  return Status{};
}

Result<std::shared_ptr<platform::Window>> ModelWindows::build(platform::WindowOptions options) {
  // Only the label is looked at; the other options have no effect, and repeated builds return the
  // same model with its current state.
  if (options.label != main_->label()) return Error("a browser page has only the window " + main_->label());
  return std::shared_ptr<platform::Window>(main_);
}

std::shared_ptr<platform::Window> ModelWindows::find(std::string_view label) const {
  if (label != main_->label()) return nullptr;
  return main_;
}

}  // namespace app
