/*
 * Inspects and steers another process's window from outside, through plain Xlib calls. Each public
 * function opens its own connection, finds the first viewable top-level window whose _NET_WM_PID
 * matches, does its one job and closes the connection, so no state is shared between calls. A
 * display that cannot be opened or a window that is not found gives an empty or false result.
 */
#include "app/gtk/testing/x_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace app_testing {
namespace {

std::optional<long> window_pid(Display* display, Window window) {
  // True asks for an existing atom only: if the server does not know the name, no window can carry
  // the property.
  Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  if (pid_atom == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  // The call also succeeds for a window that lacks the property, which is why the data pointer is
  // checked as well.
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left, &data) !=
          Success ||
      !data)
    return std::nullopt;
  // Xlib delivers 32-bit property items as C longs, 8 bytes each on 64-bit Linux, so the data is
  // read as unsigned long. The -1 matches no real process.
  long pid = count == 1 ? static_cast<long>(*reinterpret_cast<unsigned long*>(data)) : -1;
  XFree(data);
  return pid;
}

std::vector<std::string> net_wm_states(Display* display, Window window) {
  std::vector<std::string> names;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  Atom property = XInternAtom(display, "_NET_WM_STATE", False);
  // Reads at most 64 states; more than that would be left out.
  if (XGetWindowProperty(display, window, property, 0, 64, False, XA_ATOM, &type, &format, &count, &left, &data) !=
          Success ||
      !data)
    return names;
  const Atom* atoms = reinterpret_cast<const Atom*>(data);
  for (unsigned long i = 0; i < count; ++i) {
    if (char* name = XGetAtomName(display, atoms[i])) {
      names.emplace_back(name);
      XFree(name);
    }
  }
  XFree(data);
  return names;
}

// The hints are flags, functions, decorations, input mode and status; bit 1
// of the flags says the decorations field counts.
bool motif_decorated(Display* display, Window window) {
  Atom property = XInternAtom(display, "_MOTIF_WM_HINTS", True);
  if (property == None) return true;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 5, False, AnyPropertyType, &type, &format, &count, &left,
                         &data) != Success ||
      !data)
    return true;
  const unsigned long* hints = reinterpret_cast<const unsigned long*>(data);
  // With bit 1 set in the flags, decorations 0 means undecorated: flags 2 and decorations 0 give
  // false. Flags 1 and decorations 0 give true, because the field does not count. With fewer than
  // three items there is no decorations field to read.
  bool decorated = count < 3 || (hints[0] & 2) == 0 || hints[2] != 0;
  XFree(data);
  return decorated;
}

}  // namespace

namespace {

// The first viewable top-level window of `pid`.
std::optional<Window> viewable_window_of(Display* display, int pid) {
  std::optional<Window> found;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return std::nullopt;
  // XQueryTree lists children from the bottom of the stack to the top, so of several matching
  // windows the lowest is taken.
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    // A window without a pid yields an empty optional, which is unequal to every number.
    if (window_pid(display, children[i]) == pid) found = children[i];
  }
  XFree(children);
  return found;
}

}  // namespace

std::optional<ShownWindow> shown_window_of(const std::string& display_name, int pid) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return std::nullopt;
  std::optional<ShownWindow> found;
  if (std::optional<Window> window = viewable_window_of(display, pid)) {
    XWindowAttributes attributes;
    char* name = nullptr;
    Window child = 0;
    int x = 0, y = 0;
    // XFetchName fails for a window without a name, so such a window is not reported.
    if (XGetWindowAttributes(display, *window, &attributes) && XFetchName(display, *window, &name)) {
      // Maps the window's own point (0, 0), which lies inside its border, to root coordinates.
      XTranslateCoordinates(display, *window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
      found = ShownWindow{name,
                          attributes.width,
                          attributes.height,
                          x,
                          y,
                          net_wm_states(display, *window),
                          motif_decorated(display, *window)};
      XFree(name);
    }
  }
  XCloseDisplay(display);
  return found;
}

bool painted_window_of(const std::string& display_name, int pid) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return false;
  bool painted = false;
  XWindowAttributes attributes;
  std::optional<Window> window = viewable_window_of(display, pid);
  if (window && XGetWindowAttributes(display, *window, &attributes)) {
    XImage* image = XGetImage(display, *window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image) {
      // The top-left pixel is the reference: a window of one flat color counts as not painted, and
      // a single differing sample settles it. At width 10 the samples are at x 0, 3, 6 and 9.
      const unsigned long first = XGetPixel(image, 0, 0);
      // Every third pixel of every third row: the front end's text and
      // lines are wider than that.
      for (int y = 0; y < attributes.height && !painted; y += 3) {
        for (int x = 0; x < attributes.width && !painted; x += 3) painted = XGetPixel(image, x, y) != first;
      }
      XDestroyImage(image);
    }
  }
  XCloseDisplay(display);
  return painted;
}

bool close_shown_window(const std::string& display_name, int pid) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return false;
  std::optional<Window> window = viewable_window_of(display, pid);
  if (window) {
    // This is the message a window manager sends when the close button is clicked. The program
    // handles it itself and may hide the window or refuse, which destroying the window from here
    // would not allow.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = *window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 makes the receiver read the data as longs, matching l[0] and l[1] below.
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(display, *window, False, NoEventMask, &close);
    XFlush(display);
  }
  XCloseDisplay(display);
  // True means that a window was found and asked, not that it has closed.
  return window.has_value();
}

bool place_shown_window(const std::string& display_name, int pid, int x, int y, int width, int height) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return false;
  std::optional<Window> window = viewable_window_of(display, pid);
  if (window) {
    XMoveResizeWindow(display, *window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(display);
  }
  XCloseDisplay(display);
  // True means that a window was found and the request sent; a window manager may still choose
  // another geometry.
  return window.has_value();
}

}  // namespace app_testing
