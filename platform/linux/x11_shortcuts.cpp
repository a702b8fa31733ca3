#include <map>
#include <mutex>

#include "platform/global_shortcut.hpp"
#include "platform/linux/gtk_loop.hpp"
#include "platform/linux/x_keysym.hpp"

// Xlib's own `Status` is a macro; ours is the type.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#undef Status

namespace platform {
namespace {

unsigned x_modifiers(std::uint32_t modifiers) {
  unsigned mask = 0;
  if (modifiers & kModShift) mask |= ShiftMask;
  if (modifiers & kModControl) mask |= ControlMask;
  if (modifiers & kModAlt) mask |= Mod1Mask;
  if (modifiers & kModWin) mask |= Mod4Mask;
  return mask;
}

constexpr unsigned kShortcutMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
// Num Lock (Mod2) and Caps Lock change the event's state but not the
// shortcut: each grab is made with every combination of the two.
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

struct Grab {
  Shortcut shortcut;
  KeyCode code = 0;
  unsigned mask = 0;
  ShortcutHandler handler;
};

// All X work happens on the toolkit's loop thread; the table is read there
// by the event filter and guarded for the queries from other threads.
class X11Shortcuts final : public GlobalShortcuts, public std::enable_shared_from_this<X11Shortcuts> {
 public:
  ~X11Shortcuts() override {
    gtk::invoke([this] {
      if (filtering_) gdk_window_remove_filter(nullptr, &X11Shortcuts::filter, this);
      for (const auto& [shortcut, grab] : grabs_) ungrab(grab);
    });
  }

  Result<Shortcut> parse(std::string_view accelerator) const override { return parse_accelerator(accelerator); }

  bool is_registered(const Shortcut& shortcut) const override {
    std::lock_guard lock(lock_);
    return grabs_.contains(shortcut);
  }

  Status register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) override {
    Status result = Error("the toolkit loop has ended");
    gtk::invoke([&] { result = grab(shortcut, std::move(handler)); });
    return result;
  }

  Status unregister(const Shortcut& shortcut) override {
    Status result = Error("the toolkit loop has ended");
    gtk::invoke([&] {
      std::lock_guard lock(lock_);
      auto it = grabs_.find(shortcut);
      if (it == grabs_.end()) {
        result = Error("hotkey is not registered: " + shortcut_text(shortcut));
        return;
      }
      ungrab(it->second);
      grabs_.erase(it);
      result = Status{};
    });
    return result;
  }

  Status unregister_all() override {
    Status result = Error("the toolkit loop has ended");
    gtk::invoke([&] {
      std::lock_guard lock(lock_);
      for (const auto& [shortcut, grab] : grabs_) ungrab(grab);
      grabs_.clear();
      result = Status{};
    });
    return result;
  }

 private:
  static Display* x_display() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return GDK_DISPLAY_XDISPLAY(display);
  }

  Status grab(const Shortcut& shortcut, ShortcutHandler handler) {
    Display* display = x_display();
    if (!display) return Error("global hotkeys need an X11 display");
    {
      std::lock_guard lock(lock_);
      if (grabs_.contains(shortcut)) return Error("hotkey already registered: " + shortcut_text(shortcut));
    }
    KeySym sym = keysym_of(shortcut.key);
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (code == 0) return Error("the key of " + shortcut_text(shortcut) + " is not on this keyboard");
    start_filter(display);
    Grab entry{shortcut, code, x_modifiers(shortcut.modifiers), std::move(handler)};
    Window root = DefaultRootWindow(display);
    GdkDisplay* gdk = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk);
    for (unsigned lock : kLockVariants)
      XGrabKey(display, code, entry.mask | lock, root, False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    if (gdk_x11_display_error_trap_pop(gdk) != 0) {
      ungrab(entry);
      return Error("hotkey " + shortcut_text(shortcut) + " is held by another program");
    }
    std::lock_guard lock(lock_);
    grabs_.emplace(shortcut, std::move(entry));
    return Status{};
  }

  static void ungrab(const Grab& entry) {
    Display* display = x_display();
    if (!display) return;
    GdkDisplay* gdk = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk);
    for (unsigned lock : kLockVariants) XUngrabKey(display, entry.code, entry.mask | lock, DefaultRootWindow(display));
    XSync(display, False);
    gdk_x11_display_error_trap_pop_ignored(gdk);
  }

  void start_filter(Display* display) {
    if (filtering_) return;
    // Held keys then repeat as presses alone, so a release is a real one.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    gdk_window_add_filter(nullptr, &X11Shortcuts::filter, this);
    filtering_ = true;
  }

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* event = static_cast<XEvent*>(native);
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    auto* self = static_cast<X11Shortcuts*>(data);
    const unsigned mask = event->xkey.state & kShortcutMask;
    ShortcutHandler handler;
    Shortcut shortcut;
    {
      std::lock_guard lock(self->lock_);
      for (const auto& [key, grab] : self->grabs_) {
        if (grab.code != event->xkey.keycode || grab.mask != mask) continue;
        handler = grab.handler;
        shortcut = key;
        break;
      }
    }
    if (!handler) return GDK_FILTER_CONTINUE;
    handler(shortcut, event->type == KeyPress ? KeyState::Pressed : KeyState::Released);
    return GDK_FILTER_REMOVE;
  }

  mutable std::mutex lock_;  // guards grabs_
  std::map<Shortcut, Grab> grabs_;
  bool filtering_ = false;  // loop thread only
};

}  // namespace

std::shared_ptr<GlobalShortcuts> make_x11_shortcuts() { return std::make_shared<X11Shortcuts>(); }

}  // namespace platform
