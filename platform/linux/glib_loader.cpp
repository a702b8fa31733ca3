// The program's side of the GLib module: loading it once, and the calls of
// image.hpp and notification.hpp handed to it.
#include <cstdio>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "platform/image.hpp"
#include "platform/linux/glib_module.hpp"
#include "platform/program_module.hpp"
#include "platform/notification.hpp"

namespace platform::glib {
namespace {

using Entry = Glib* (*)();

Result<Glib*> load() {
  Result<void*> entry = program_module_entry(kGlibModule, kGlibEntry);
  if (!entry.ok()) {
    return Error(
        fmt::format("the picture and notification module could not be loaded ({}); reinstall Quenor to "
                    "restore it",
                    entry.error().message()));
  }
  // The symbol arrives untyped, so Entry must match the module's extern "C" function exactly.
  return reinterpret_cast<Entry>(*entry)();
}

}  // namespace

Result<Glib*> load_glib() {
  // Callers that arrive during the first load wait in call_once, then each gets a copy of the one
  // stored result. A failure is stored too: it is neither retried nor printed again.
  static std::once_flag once;
  static std::optional<Result<Glib*>> loaded;
  std::call_once(once, [] {
    loaded = load();
    if (!loaded->ok()) std::fputs(fmt::format("[tarnwell] {}\n", loaded->error().message()).c_str(), stderr);
  });
  return *loaded;
}

// The result can be dropped, as a failure stays stored for the next caller.
void preload_glib() { (void)load_glib(); }

}  // namespace platform::glib

namespace platform {

Result<RgbaImage> decode_image(std::string_view bytes) {
  // A failed load is returned as this call's own error, before any image work.
  QN_TRY(glib::Glib * glib, glib::load_glib());
  return glib->decode_image(bytes);
}

Status show_notification(std::string_view title, std::string_view body) {
  QN_TRY(glib::Glib * glib, glib::load_glib());
  return glib->show_notification(title, body);
}

}  // namespace platform
