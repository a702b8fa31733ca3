#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/result.hpp"

// The application's webview windows, shaped after the desktop shell's window
// builder: options fixed at creation, queries, requests, a vetoable close and
// listeners. Every member is safe from any thread; a call made off the loop
// thread runs on it and waits for the answer.
namespace platform {

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
// Screen coordinates of a window's outer top-left corner, in pixels.
struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Position&) const = default;
};
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};
enum class WindowTheme { Light, Dark };
enum class PageLoad { Started, Finished };

struct WindowOptions {
  std::string label;
  std::string app_path = "/";  // the page of the application's own content
  std::string title;
  LogicalSize inner_size{940, 700};
  LogicalSize min_inner_size{520, 520};
  bool fullscreen = false;
  bool decorations = true;
  bool visible = false;
  std::optional<WindowTheme> theme;  // unset: follow the system
  std::optional<Rgba> background;
  // Runs on every new document before the page's own scripts.
  std::string initialization_script;
  std::function<void(PageLoad)> on_page_load;
};

// What happens to a window; a close request may be vetoed.
struct CloseRequested {
  bool prevented = false;
  void prevent() { prevented = true; }
};
struct Focused {
  bool focused = false;
};
struct Resized {
  PhysicalSize size;
};
struct ThemeChanged {
  WindowTheme theme = WindowTheme::Light;
};
struct FilesDropped {
  std::vector<std::string> paths;
};
// Shown means on screen: visible and not minimized.
struct VisibilityChanged {
  bool visible = false;
};
struct Destroyed {};
// The process that renders the window's page ended: it crashed, ran out of
// memory or was killed. The window stays, its page blank until reloaded.
struct PageProcessEnded {
  std::string reason;
};
using WindowEvent = std::variant<CloseRequested, Focused, Resized, ThemeChanged, FilesDropped, VisibilityChanged,
                                 Destroyed, PageProcessEnded>;

using ListenerId = std::uint32_t;

class Window {
 public:
  virtual ~Window() = default;

  virtual std::string label() const = 0;

  virtual Result<PhysicalSize> outer_size() const = 0;
  virtual Result<PhysicalSize> inner_size() const = 0;
  virtual Result<Position> outer_position() const = 0;
  virtual Result<double> scale_factor() const = 0;
  virtual Result<bool> is_visible() const = 0;
  virtual Result<bool> is_focused() const = 0;
  virtual Result<bool> is_minimized() const = 0;
  virtual Result<bool> is_maximized() const = 0;
  virtual Result<bool> is_fullscreen() const = 0;
  // Whether the system draws the window's title bar and frame.
  virtual Result<bool> is_decorated() const = 0;
  virtual Result<WindowTheme> theme() const = 0;

  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  virtual Status minimize() = 0;
  virtual Status unminimize() = 0;
  virtual Status maximize() = 0;
  virtual Status unmaximize() = 0;
  virtual Status set_fullscreen(bool fullscreen) = 0;
  virtual Status set_always_on_top(bool on_top) = 0;
  virtual Status set_decorations(bool decorated) = 0;
  virtual Status set_size(LogicalSize size) = 0;
  // Moves the window's outer top-left corner to `position`.
  virtual Status set_position(Position position) = 0;
  // Whether a window of `size` at `position` would show on one of the
  // screens at all (a screen may have gone since it was placed there).
  virtual Result<bool> shows_on_a_monitor(Position position, PhysicalSize size) const = 0;
  // The size of the work area (the screen less its panels) of the screen
  // holding `position`, or of the one nearest to it.
  virtual Result<PhysicalSize> work_area_size(Position position) const = 0;
  virtual Status center() = 0;
  virtual Status set_title(std::string title) = 0;
  virtual Status set_theme(std::optional<WindowTheme> theme) = 0;
  virtual Status set_background_color(Rgba color) = 0;
  virtual Status set_webview_background_color(Rgba color) = 0;
  virtual Status start_dragging() = 0;
  virtual Status open_devtools() = 0;
  // Loads the window's page again, in a new page process when it had ended.
  virtual Status reload() = 0;
  // Asks to close: listeners see CloseRequested and may prevent it.
  virtual Status close() = 0;
  // Closes without asking.
  virtual Status destroy() = 0;

  // Listeners run on the loop thread, in the order they were added; the id
  // removes the listener again. Ids are not reused.
  virtual ListenerId on_event(std::function<void(WindowEvent&)> listener) = 0;
  virtual void remove_listener(ListenerId id) = 0;
};

// The toolkit that makes windows; at most one window per label.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  virtual Result<std::shared_ptr<Window>> build(WindowOptions options) = 0;
  virtual std::shared_ptr<Window> find(std::string_view label) const = 0;
  virtual std::vector<std::shared_ptr<Window>> windows() const = 0;
};

}  // namespace platform
