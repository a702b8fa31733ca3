#include "platform/process_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

std::optional<std::string> property_text(Display* display, Window window, Atom property, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual, &format, &count, &left, &data) !=
          Success ||
      data == nullptr)
    return std::nullopt;
  std::optional<std::string> text;
  if (actual == type && format == 8) text.emplace(reinterpret_cast<char*>(data), count);
  XFree(data);
  return text;
}

std::optional<std::uint32_t> window_pid(Display* display, Window window) {
  Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  if (pid_atom == None) return std::nullopt;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &actual, &format, &count, &left, &data) !=
          Success ||
      data == nullptr)
    return std::nullopt;
  std::optional<std::uint32_t> pid;
  if (count == 1 && format == 32) pid = static_cast<std::uint32_t>(*reinterpret_cast<unsigned long*>(data));
  XFree(data);
  return pid;
}

std::optional<std::string> window_title(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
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
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, root, list, 0, 65536, False, XA_WINDOW, &actual, &format, &count, &left, &data) ==
            Success &&
        data != nullptr) {
      auto* windows = reinterpret_cast<Window*>(data);
      out.assign(windows, windows + count);
      XFree(data);
      if (!out.empty()) return out;
    }
  }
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
    if (XGetWindowAttributes(display.get(), window, &attributes) == 0 || attributes.map_state != IsViewable) continue;
    if (window_pid(display.get(), window) != pid) continue;
    if (window_title(display.get(), window) != title) continue;
    return static_cast<WindowId>(window);
  }
  return std::nullopt;
}

}  // namespace platform
