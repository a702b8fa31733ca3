// The GLib module's face: picture decoding, desktop notifications and the
// tray host's session bus and icon files. Built into libquenor-glib.so only.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include "platform/image.hpp"
#include "platform/linux/glib_module.hpp"
#include "platform/notification.hpp"

namespace platform::glib {
namespace {

constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr int kWatcherTimeoutMs = 1000;

// Takes over the error and frees it, so its text is copied first; null gives a stock phrase.
std::string glib_message(GError* error) {
  std::string text = error != nullptr ? error->message : "no reason given";
  if (error != nullptr) g_error_free(error);
  return text;
}

// Whether a tray host is on the session bus: the watcher answers and says a
// host has registered with it.
Status tray_host_on_bus(GDBusConnection* bus) {
  GError* error = nullptr;
  // Reads the property through the bus's standard Properties interface, whose reply is a variant
  // inside a tuple, hence "(v)". The no-auto-start flag keeps the question from launching a
  // watcher; with none running the answer is null.
  GVariant* answer = g_dbus_connection_call_sync(
      bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kWatcherTimeoutMs, nullptr, &error);
  if (answer == nullptr) {
    g_clear_error(&error);
    return Error("no tray host on the session bus");
  }
  GVariant* boxed = nullptr;
  g_variant_get(answer, "(v)", &boxed);
  // The type is checked first because g_variant_get_boolean accepts nothing but a boolean. The
  // inner value holds its own reference, so both are released.
  const bool registered = g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(boxed);
  g_variant_unref(boxed);
  g_variant_unref(answer);
  if (!registered) return Error("no tray host on the session bus");
  return Status{};
}

class GlibStack final : public Glib {
 public:
  // The platform:: qualifier picks the free function; the bare name would call this method again.
  Result<RgbaImage> decode_image(std::string_view bytes) override { return platform::decode_image(bytes); }

  Status show_notification(std::string_view title, std::string_view body) override {
    return platform::show_notification(title, body);
  }

  Result<SessionBus> tray_host_bus() override {
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // A shared pointer calls its deleter on null too.
    if (!connection) return Error("no session bus: " + glib_message(error));
    // The pointer owns the reference before the host check runs, so a failed check releases the
    // connection on return.
    SessionBus bus(connection, g_object_unref);
    QN_CHECK(tray_host_on_bus(static_cast<GDBusConnection*>(bus.get())));
    return bus;
  }

  Result<std::string> png_bytes(const RgbaImage& icon) override {
    // The product is taken in size_t, so it does not wrap at 32 bits; a 32 by 32 icon needs
    // exactly 4096 bytes.
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4)
      return Error("icon buffer size mismatch");
    // The pixbuf borrows the pixels without copying or freeing them, so it must go before icon
    // does. Rows are packed: 32 pixels make a stride of 128 bytes.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                 static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    const gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) return Error("the icon could not be encoded: " + glib_message(error));
    // The explicit size matters, since PNG data contains zero bytes. The buffer is GLib's and goes
    // back through g_free.
    std::string bytes(buffer, size);
    g_free(buffer);
    return bytes;
  }
};

}  // namespace
}  // namespace platform::glib

extern "C" __attribute__((visibility("default"))) platform::glib::Glib* quenor_glib() {
  // One object for the whole process, owned here; callers must not delete it.
  static platform::glib::GlibStack glib;
  return &glib;
}
