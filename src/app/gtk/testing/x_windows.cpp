#include "app/gtk/testing/x_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace app_testing {
namespace {

std::optional<long> window_pid(Display* display, Window window) {
  Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  if (pid_atom == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left, &data) !=
          Success ||
      !data)
    return std::nullopt;
  long pid = count == 1 ? static_cast<long>(*reinterpret_cast<unsigned long*>(data)) : -1;
  XFree(data);
  return pid;
}

// The viewable top-level window of process `pid`, as the X server has it.
}  // namespace

std::optional<ShownWindow> shown_window_of(const std::string& display_name, int pid) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return std::nullopt;
  std::optional<ShownWindow> found;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !found; ++i) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
      if (window_pid(display, children[i]) != pid) continue;
      char* name = nullptr;
      if (!XFetchName(display, children[i], &name)) continue;
      found = ShownWindow{name, attributes.width, attributes.height};
      XFree(name);
    }
    XFree(children);
  }
  XCloseDisplay(display);
  return found;
}

}  // namespace app_testing
