#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "platform/image.hpp"

// The GLib half of the platform layer (gdk-pixbuf, libnotify, GIO) is a
// module of its own, libquenor-glib.so beside the program, so that the
// program maps none of those libraries before main. decode_image(),
// show_notification() and the desktop tray host reach it through this face.
// The program starts loading it on a blocking thread as soon as it starts;
// the first call waits for that same load. A binary that links the module
// directly finds it in its own image.
//
//   runtime.spawn(runtime.spawn_blocking(&platform::glib::preload_glib));
namespace platform::glib {

inline constexpr std::string_view kGlibModule = "libquenor-glib.so";
// The one symbol the module exports: `Glib* quenor_glib()`.
inline constexpr char kGlibEntry[] = "quenor_glib";

// Holds the process's session bus connection open; the tray items find that
// same connection while it lives.
using SessionBus = std::shared_ptr<void>;

class Glib {
 public:
  virtual ~Glib() = default;

  // image.hpp and notification.hpp, in the module.
  virtual Result<RgbaImage> decode_image(std::string_view bytes) = 0;
  virtual Status show_notification(std::string_view title, std::string_view body) = 0;

  // The session bus when a tray host has registered on it; blocks for up to
  // a second asking.
  virtual Result<SessionBus> tray_host_bus() = 0;
  // The picture as PNG bytes, as tray hosts load icons from files.
  virtual Result<std::string> png_bytes(const RgbaImage& picture) = 0;
};

// The module, loaded once; an error says what is missing and what to do.
// The first failure is also written to standard error.
Result<Glib*> load_glib();
// Loads the module, for a thread to call early so that later calls do not
// wait.
void preload_glib();

}  // namespace platform::glib
