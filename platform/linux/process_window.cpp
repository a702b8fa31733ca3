/*
 * Finds a viewable top-level X11 window by its exact title and its process id. Each search opens
 * its own connection to the default display and closes it on return. Candidates come from the
 * window manager's list or else from the root window, and each is tested for visibility, pid and
 * title in that order. The property helpers return nothing when a property is absent or of another
 * type, and an empty optional differs from any wanted value, so such windows are passed over.
 */
#include "platform/process_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

// The property's items when it has the type and item size asked for.
std::optional<std::vector<unsigned char>> property(Display* display, Window window, Atom name, Atom type, int format,
                                                   long max_items) {
  Atom actual = None;
  int actual_format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units whatever the format: the 1024 passed by property_text allows
  // 4096 bytes, and a longer text comes back cut to that.
  if (XGetWindowProperty(display, window, name, 0, max_items, False, type, &actual, &actual_format, &count, &left,
                         &data) != Success ||
      data == nullptr)
    return std::nullopt;
  std::optional<std::vector<unsigned char>> out;
  // Xlib hands 32-bit items over as longs.
  const std::size_t item = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
  // A property of another type still counts as Success, with its real type in actual, so type and
  // format are compared before the bytes are used. The bytes are copied because the buffer is
  // Xlib's and must go back through XFree.
  if (actual == type && actual_format == format) out.emplace(data, data + count * item);
  XFree(data);
  return out;
}

std::optional<std::string> property_text(Display* display, Window window, Atom name, Atom type) {
  auto bytes = property(display, window, name, type, 8, 1024);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::optional<std::uint32_t> window_pid(Display* display, Window window) {
  // True asks for the atom only if it already exists; if it does not, no window can carry the
  // property.
  Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  if (pid_atom == None) return std::nullopt;
  auto bytes = property(display, window, pid_atom, XA_CARDINAL, 32, 1);
  // One item arrives as a whole long, 8 bytes on a 64-bit system; an empty property gives 0 bytes
  // and is refused.
  if (!bytes || bytes->size() != sizeof(long)) return std::nullopt;
  unsigned long pid = 0;
  std::memcpy(&pid, bytes->data(), sizeof pid);
  return static_cast<std::uint32_t>(pid);
}

std::optional<std::string> window_title(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  // The UTF-8 title is preferred; the older WM_NAME is read only when that one is missing or has
  // another type.
  if (auto title = property_text(display, window, net_name, utf8)) return title;
  return property_text(display, window, XA_WM_NAME, XA_STRING);
}

// The top-level client windows: the window manager's list when it keeps
// one, else the root's children.
std::vector<Window> top_level_windows(Display* display) {
  std::vector<Window> out;
  Window root = DefaultRootWindow(display);
  Atom list = XInternAtom(display, "_NET_CLIENT_LIST", True);
  if (list != None) {
    if (auto bytes = property(display, root, list, XA_WINDOW, 32, 65536); bytes && !bytes->empty()) {
      // Window is as wide as the longs Xlib returns, so 24 bytes on a 64-bit system are three
      // windows.
      out.resize(bytes->size() / sizeof(Window));
      std::memcpy(out.data(), bytes->data(), out.size() * sizeof(Window));
      return out;
    }
  }
  // Also reached when the atom exists but the root's list is missing or empty.
  Window root_return = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &root_return, &parent, &children, &count) != 0 && children != nullptr) {
    out.assign(children, children + count);
    XFree(children);
  }
  return out;
}

}  // namespace

std::optional<WindowId> find_process_window(std::string_view title, std::uint32_t pid) {
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return std::nullopt;
  for (Window window : top_level_windows(display.get())) {
    XWindowAttributes attributes;
    // IsViewable means that the window and all its ancestors are mapped.
    if (XGetWindowAttributes(display.get(), window, &attributes) == 0 || attributes.map_state != IsViewable) continue;
    if (window_pid(display.get(), window) != pid) continue;
    if (window_title(display.get(), window) != title) continue;
    return static_cast<WindowId>(window);
  }
  return std::nullopt;
}

}  // namespace platform
