#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <memory>

#include "platform/image.hpp"

namespace platform {
namespace {

// The loader for the bytes' signature; other loaders never see the bytes.
const char* loader_for(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "png";
  if (bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("\0\0\1\0", 4)) return "ico";
  if (bytes.starts_with("BM")) return "bmp";
  return nullptr;
}

struct Unref {
  void operator()(GObject* object) const { g_object_unref(object); }
};

std::uint32_t le(std::string_view b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

// The largest picture of an ICO: PNG data as it is (the toolkit's ICO
// loader refuses PNG entries), a bitmap entry as an ICO of that one entry.
Result<std::pair<std::string, const char*>> largest_ico_entry(std::string_view ico) {
  const std::size_t count = ico.size() >= 6 ? le(ico, 4, 2) : 0;
  if (count == 0 || ico.size() < 6 + 16 * count) return Error("image could not be decoded");
  std::size_t best = 0;
  std::uint32_t best_area = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t at = 6 + 16 * i;
    std::uint32_t w = le(ico, at, 1) ? le(ico, at, 1) : 256, h = le(ico, at + 1, 1) ? le(ico, at + 1, 1) : 256;
    if (w * h > best_area) best = i, best_area = w * h;
  }
  const std::size_t entry = 6 + 16 * best;
  const std::size_t size = le(ico, entry + 8, 4), offset = le(ico, entry + 12, 4);
  if (offset > ico.size() || size > ico.size() - offset) return Error("image could not be decoded");
  std::string_view data = ico.substr(offset, size);
  if (data.starts_with(kPngSignature)) return std::pair{std::string(data), "png"};
  std::string single(ico.substr(0, 6));
  single[4] = 1;
  single[5] = 0;
  std::string directory(ico.substr(entry, 12));
  for (std::uint32_t v = 22, i = 0; i < 4; ++i, v >>= 8) directory.push_back(static_cast<char>(v & 0xFF));
  return std::pair{single + directory + std::string(data), "ico"};
}

Error gerror_to_error(GError* error, std::string_view fallback) {
  std::string text = error && error->message ? error->message : std::string(fallback);
  if (error) g_error_free(error);
  return Error(text);
}

std::uint32_t be32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

std::uint64_t magnitude(std::uint32_t v) {
  const auto s = static_cast<std::int32_t>(v);
  return s < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(s)) : v;
}

// The pixel count the header claims, read before a loader allocates for
// it; 0 when the header is too short to say.
std::uint64_t claimed_pixels(std::string_view b, std::string_view type) {
  if (type == "png") return b.size() >= 24 ? std::uint64_t{be32(b, 16)} * be32(b, 20) : 0;
  const std::size_t header = type == "bmp" ? 14 : 22;
  if (b.size() < header + 12) return 0;
  if (le(b, header, 4) == 12) return std::uint64_t{le(b, header + 4, 2)} * le(b, header + 6, 2);
  return magnitude(le(b, header + 4, 4)) * magnitude(le(b, header + 8, 4));
}

// Pictures come from downloads too: a small file must not claim gigabytes.
constexpr std::uint64_t kMaxPixelBytes = 512ull * 1024 * 1024;

Result<RgbaImage> decode_with(std::string_view bytes, const char* type) {
  if (claimed_pixels(bytes, type) > kMaxPixelBytes / 4) return Error("image exceeds the pixel memory limit");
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
  const char* type = loader_for(bytes);
  if (!type) return Error("unsupported image format");
  if (std::string_view(type) != "ico") return decode_with(bytes, type);
  auto entry = largest_ico_entry(bytes);
  if (!entry.ok()) return std::move(entry).error();
  return decode_with(entry->first, entry->second);
}

}  // namespace platform
