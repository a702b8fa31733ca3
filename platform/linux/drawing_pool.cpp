#include "platform/linux/drawing_pool.hpp"

#include <gtk/gtk.h>

namespace platform::gtk {
namespace {

// The webview's page reaches the display through images the drawing library
// puts in an X shared-memory pool (32 MiB for a main window, some MiB of it
// resident). The library frees a pool only when a later image finds it
// unused, so with no window left to draw the pool outlived the window. A
// small image made and dropped once the window's last images are done with
// gives it that chance. The webview finishes its teardown on its own
// timers, so the image is made twice.
constexpr guint kFirstTry = 3;
constexpr guint kSecondTry = 10;

gboolean release_pool(gpointer) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return G_SOURCE_REMOVE;
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  // The server has then answered for every image sent, so the library sees them done with.
  gdk_display_sync(display);
  cairo_surface_t* image = gdk_window_create_similar_image_surface(root, CAIRO_FORMAT_ARGB32, 64, 64, 1);
  if (image != nullptr) cairo_surface_destroy(image);
  return G_SOURCE_REMOVE;
}

}  // namespace

void release_drawing_pool_later() {
  g_timeout_add_seconds(kFirstTry, &release_pool, nullptr);
  g_timeout_add_seconds(kSecondTry, &release_pool, nullptr);
}

}  // namespace platform::gtk
