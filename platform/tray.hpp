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
#include "platform/image.hpp"

// The notification-area icon, after the shell's notify icon: an id, an RGBA
// picture, a tooltip and a context menu, with the clicks on the icon and the
// chosen menu ids delivered on the host's main thread.
//
//   auto tray = host->create({.id = "quenor-tray", .icon = picture, ...});
//   host->run_on_main([=] { (void)(*tray)->set_menu(menu); });
namespace platform {

enum class MenuItemKind : std::uint8_t { Item, Check, Submenu, Separator };

struct MenuItem {
  MenuItemKind kind = MenuItemKind::Item;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;
  std::vector<MenuItem> items;  // of a submenu
  bool operator==(const MenuItem&) const = default;
};

struct TrayMenu {
  std::vector<MenuItem> items;
  bool operator==(const TrayMenu&) const = default;
};

enum class MouseButton : std::uint8_t { Left, Right, Middle };
enum class ButtonState : std::uint8_t { Down, Up };
struct TrayClick {
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Down;
};
struct TrayDoubleClick {
  MouseButton button = MouseButton::Left;
};
struct TrayEnter {};
struct TrayMove {};
struct TrayLeave {};
using TrayIconEvent = std::variant<TrayClick, TrayDoubleClick, TrayEnter, TrayMove, TrayLeave>;

struct TrayOptions {
  std::string id;
  RgbaImage icon;
  std::string tooltip;
  bool menu_on_left_click = false;
  std::function<void(const TrayIconEvent&)> on_icon_event;
  std::function<void(std::string_view menu_id)> on_menu_event;
};

// Every verb is for the host's main thread; a failure leaves the icon as it was.
class Tray {
 public:
  virtual ~Tray() = default;
  virtual const std::string& id() const = 0;
  virtual Status set_menu(TrayMenu menu) = 0;
  virtual Status set_icon(RgbaImage icon) = 0;
  virtual Status set_tooltip(std::string tooltip) = 0;
  virtual Status set_show_menu_on_left_click(bool on) = 0;
};

class TrayHost {
 public:
  virtual ~TrayHost() = default;
  // On the main thread.
  virtual Result<std::shared_ptr<Tray>> create(TrayOptions options) = 0;
  // Safe from any thread; null when no tray has that id.
  virtual std::shared_ptr<Tray> find(std::string_view id) const = 0;
  // Queues `job` for the main thread; refused once the loop has ended.
  virtual Status run_on_main(std::function<void()> job) = 0;
};

// What the stand-in tray shows, for tests, and the clicks they inject.
class TrayModel : public Tray {
 public:
  // {"items":[{"kind":"check","id":...,"text":...,"enabled":...,"checked":...,
  //  "accelerator":...,"items":[...]}]}; "accelerator" and "items" only when set.
  virtual std::string menu_json() const = 0;
  virtual RgbaImage icon() const = 0;
  virtual std::string tooltip() const = 0;
  virtual bool menu_on_left_click() const = 0;
  // Delivered on the host's main thread, as the shell delivers them.
  virtual void inject_icon_event(TrayIconEvent event) = 0;
  virtual void inject_menu_click(std::string menu_id) = 0;
};

// Runs a job on a main thread; false once that loop has ended.
using MainDispatch = std::function<bool(std::function<void()>)>;

// The stand-in host: its trays are models. Its main thread is the one
// `dispatch` runs jobs on, or a thread of its own without one.
std::shared_ptr<TrayHost> make_tray_model_host(MainDispatch dispatch = {});
// The model of `id` in a host made by make_tray_model_host; null otherwise.
std::shared_ptr<TrayModel> tray_model(const TrayHost& host, std::string_view id);

// The desktop's own notification area: here the session's tray host, which
// shows each tray as a status-notifier item and sends its menu clicks back.
// Its main thread is the toolkit's loop (platform/linux/gtk_loop.hpp), which
// must be open. The host opens the menu on every click, so no icon events
// come from it. Fails, saying why, when no tray host is on the session bus.
// Blocks for up to a second asking the bus.
Result<std::shared_ptr<TrayHost>> make_desktop_tray_host();

}  // namespace platform
