// A program linked as the client is, without the GLib module: it runs the
// calls its arguments name in order and prints what each gave, so that a
// test sees which libraries it maps and when, and what a missing module
// says.
//   maps     the GLib libraries mapped now, or "none"
//   preload  starts loading the module on a thread of its own
//   decode   decodes a 2x1 PNG
//   notify   shows a notification
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/image.hpp"
#include "platform/linux/glib_module.hpp"
#include "platform/notification.hpp"

namespace {

// Red at half alpha, then opaque green.
constexpr std::string_view kPicture(
    "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x02\x00\x00\x00\x01\x08\x06\x00\x00\x00\xf4\x22\x7f\x8a"
    "\x00\x00\x00\x11IDAT\x78\x9c\x63\xf8\xcf\xc0\xd0\xc0\xf0\x9f\xe1\x3f\x00\x0e\x7d\x03\x7e\xea\xf6\x93\xc0"
    "\x00\x00\x00\x00IEND\xae\x42\x60\x82",
    74);

constexpr std::string_view kLibraries[] = {"libgdk_pixbuf-2.0.so", "libgio-2.0.so", "libglib-2.0.so",
                                           "libgobject-2.0.so", "libnotify.so"};

std::string mapped() {
  std::ifstream in("/proc/self/maps");
  const std::string maps((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string_view> found;
  for (std::string_view library : kLibraries)
    if (maps.find(library) != std::string::npos) found.push_back(library);
  return found.empty() ? "none" : fmt::format("{}", fmt::join(found, " "));
}

std::string decoded() {
  Result<platform::RgbaImage> image = platform::decode_image(kPicture);
  if (!image.ok()) return image.error().message();
  std::string pixels;
  for (std::uint8_t byte : image->rgba) pixels += fmt::format("{:02x}", byte);
  return fmt::format("{}x{} {}", image->width, image->height, pixels);
}

std::string notified() {
  Status shown = platform::show_notification("title", "body");
  return shown.ok() ? "shown" : shown.error().message();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::thread> threads;
  for (int i = 1; i < argc; ++i) {
    const std::string_view call = argv[i];
    if (call == "maps") std::printf("maps: %s\n", mapped().c_str());
    if (call == "preload") threads.emplace_back(&platform::glib::preload_glib);
    if (call == "decode") std::printf("decode: %s\n", decoded().c_str());
    if (call == "notify") std::printf("notify: %s\n", notified().c_str());
  }
  for (std::thread& thread : threads) thread.join();
  return 0;
}
