#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <memory>

#include "platform/common/image_container.hpp"
#include "platform/image.hpp"

namespace platform {
namespace {

struct Unref {
  void operator()(GObject* object) const { g_object_unref(object); }
};

Error gerror_to_error(GError* error, std::string_view fallback) {
  std::string text = error && error->message ? error->message : std::string(fallback);
  if (error) g_error_free(error);
  return Error(text);
}

Result<RgbaImage> decode_with(std::string_view bytes, const char* type) {
  if (image_container::claimed_pixels(bytes, type) > image_container::kMaxPixelBytes / 4)
    return Error("image exceeds the pixel memory limit");
  GError* error = nullptr;
  std::unique_ptr<GObject, Unref> loader(G_OBJECT(gdk_pixbuf_loader_new_with_type(type, &error)));
  if (!loader) return gerror_to_error(error, "no image loader");
  auto* pixbuf_loader = GDK_PIXBUF_LOADER(loader.get());
  bool written =
      gdk_pixbuf_loader_write(pixbuf_loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
  bool closed = gdk_pixbuf_loader_close(pixbuf_loader, written ? &error : nullptr);
  if (!written || !closed) return gerror_to_error(error, "image could not be decoded");
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(pixbuf_loader);
  if (!pixbuf) return Error("image could not be decoded");
  std::unique_ptr<GObject, Unref> rgba_pixbuf(
      G_OBJECT(gdk_pixbuf_get_has_alpha(pixbuf) ? g_object_ref(pixbuf) : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0)));
  GdkPixbuf* picture = GDK_PIXBUF(rgba_pixbuf.get());
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(picture));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(picture));
  const int stride = gdk_pixbuf_get_rowstride(picture);
  const guchar* pixels = gdk_pixbuf_read_pixels(picture);
  image.rgba.resize(std::size_t{image.width} * image.height * 4);
  for (std::uint32_t row = 0; row < image.height; ++row)
    std::memcpy(image.rgba.data() + std::size_t{row} * image.width * 4, pixels + std::size_t(row) * stride,
                std::size_t{image.width} * 4);
  return image;
}

}  // namespace

Result<RgbaImage> decode_image(std::string_view bytes) {
  QN_TRY(auto picture, image_container::decodable(bytes));
  return decode_with(picture.first, picture.second);
}

}  // namespace platform
