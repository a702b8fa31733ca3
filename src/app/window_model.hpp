#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "platform/window.hpp"

// A window that exists only as its state, for pages in a browser: window
// commands change it, tests read and set it, and each change fires the
// events a toolkit window would fire.
namespace app {

class WindowModel final : public platform::Window {
 public:
  // `notify` gets the page events of every change: "window://focus",
  // "window://resized", "window://visibility" (shown and not minimized) and
  // the others, with their JSON payloads.
  using PageEvents = std::function<void(std::string_view event, std::string payload_json)>;
  WindowModel(std::string label, PageEvents notify);

  // {visible, focused, minimized, maximized, fullscreen, decorated, width, height, theme}
  boost::json::object state() const;
  // Sets the members the object holds; refused as a whole when one is of
  // the wrong type.
  Status set_state(const boost::json::object& changes);

  std::string label() const override { return label_; }
  Result<platform::PhysicalSize> outer_size() const override;
  Result<platform::PhysicalSize> inner_size() const override;
  Result<platform::Position> outer_position() const override;
  Result<double> scale_factor() const override { return 1.0; }
  Result<bool> is_visible() const override;
  Result<bool> is_focused() const override;
  Result<bool> is_minimized() const override;
  Result<bool> is_maximized() const override;
  Result<bool> is_fullscreen() const override;
  Result<bool> is_decorated() const override;
  Result<platform::WindowTheme> theme() const override;

  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status minimize() override;
  Status unminimize() override;
  Status maximize() override;
  Status unmaximize() override;
  Status set_fullscreen(bool fullscreen) override;
  Status set_always_on_top(bool) override { return Status{}; }
  Status set_decorations(bool decorated) override;
  Status set_size(platform::LogicalSize size) override;
  Status set_position(platform::Position position) override;
  // A page in a browser has no screens of its own to fall off.
  Result<bool> shows_on_a_monitor(platform::Position, platform::PhysicalSize) const override { return true; }
  Result<platform::PhysicalSize> work_area_size(platform::Position) const override {
    return Error("a page in a browser has no screen to measure");
  }
  Status center() override { return Status{}; }
  Status set_title(std::string title) override;
  Status set_theme(std::optional<platform::WindowTheme> theme) override;
  Status set_background_color(platform::Rgba) override { return Status{}; }
  Status set_webview_background_color(platform::Rgba) override { return Status{}; }
  Status start_dragging() override { return Status{}; }
  Status open_devtools() override { return Status{}; }
  // The page is a browser's; nothing here can load it again.
  Status reload() override { return Error("a page in a browser is reloaded by the browser"); }
  Status close() override;
  Status destroy() override { return Status{}; }

  platform::ListenerId on_event(std::function<void(platform::WindowEvent&)> listener) override;
  void remove_listener(platform::ListenerId id) override;

 private:
  struct State {
    bool visible = false;
    bool focused = false;
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    bool decorated = true;
    std::uint32_t width = 940;
    std::uint32_t height = 700;
    platform::Position position;
    platform::WindowTheme theme = platform::WindowTheme::Light;
    std::string title;
  };
  // Applies the change and fires the events of what differs.
  void change(const std::function<void(State&)>& edit);
  void fire(platform::WindowEvent event);

  std::string label_;
  PageEvents notify_;
  mutable std::mutex lock_;  // guards state_ and listeners_; events fire outside it
  State state_;
  std::vector<std::pair<platform::ListenerId, std::function<void(platform::WindowEvent&)>>> listeners_;
  platform::ListenerId last_listener_ = 0;
};

// The windows of browser pages: the one model.
class ModelWindows final : public platform::WindowSystem {
 public:
  explicit ModelWindows(std::shared_ptr<WindowModel> main) : main_(std::move(main)) {}
  Result<std::shared_ptr<platform::Window>> build(platform::WindowOptions options) override;
  std::shared_ptr<platform::Window> find(std::string_view label) const override;
  std::vector<std::shared_ptr<platform::Window>> windows() const override { return {main_}; }

 private:
  std::shared_ptr<WindowModel> main_;
};

}  // namespace app
