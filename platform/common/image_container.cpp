#include "platform/common/image_container.hpp"

namespace platform::image_container {
namespace {

std::uint32_t le(std::string_view b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

std::uint32_t be32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

std::uint64_t magnitude(std::uint32_t v) {
  const auto s = static_cast<std::int32_t>(v);
  return s < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(s)) : v;
}

// The format by the bytes' signature; null for anything else.
const char* format_of(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "png";
  if (bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("\0\0\1\0", 4)) return "ico";
  if (bytes.starts_with("BM")) return "bmp";
  return nullptr;
}

// PNG entries go as they are, since the toolkit's ICO loader refuses them.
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

}  // namespace

Result<std::pair<std::string, const char*>> decodable(std::string_view bytes) {
  const char* format = format_of(bytes);
  if (!format) return Error("unsupported image format");
  if (std::string_view(format) != "ico") return std::pair{std::string(bytes), format};
  return largest_ico_entry(bytes);
}

std::uint64_t claimed_pixels(std::string_view b, std::string_view type) {
  if (type == "png") return b.size() >= 24 ? std::uint64_t{be32(b, 16)} * be32(b, 20) : 0;
  const std::size_t header = type == "bmp" ? 14 : 22;
  if (b.size() < header + 12) return 0;
  if (le(b, header, 4) == 12) return std::uint64_t{le(b, header + 4, 2)} * le(b, header + 6, 2);
  return magnitude(le(b, header + 4, 4)) * magnitude(le(b, header + 8, 4));
}
}  // namespace platform::image_container
