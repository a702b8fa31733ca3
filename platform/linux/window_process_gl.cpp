#include "platform/linux/window_process_gl.hpp"

#include <dlfcn.h>
#include <stdlib.h>

#include <mutex>
#include <optional>
#include <string>

namespace platform::gtk {
namespace {

// The GL dispatch library reads this list of vendor libraries once, on its
// first call, and never again.
constexpr char kVendorList[] = "__EGL_VENDOR_LIBRARY_FILENAMES";

using GetDisplay = void* (*)(void*);

}  // namespace

// The webviews draw without GL (see the hardware acceleration policy), and
// their pages come to this process as shared memory that the toolkit paints
// with its own drawing library. Loading the GL driver here anyway, as the
// webview library does to learn what buffers it could share, maps the
// software rasteriser and its compiler library, whose relocated data (about
// 10 MiB) and presentation buffers stay after the last window is gone. With
// no vendor listed on its first call the dispatch library finds no driver in
// this process; the list is put back at once, so the webview processes
// started afterwards load theirs.
void keep_gl_out_of_window_process() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = ::dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    auto get_display = reinterpret_cast<GetDisplay>(::dlsym(library, "eglGetDisplay"));
    if (get_display == nullptr) return;
    const char* before = ::getenv(kVendorList);
    std::optional<std::string> kept = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
    ::setenv(kVendorList, "/nonexistent", 1);
    (void)get_display(nullptr);
    if (kept) {
      ::setenv(kVendorList, kept->c_str(), 1);
    } else {
      ::unsetenv(kVendorList);
    }
  });
}

}  // namespace platform::gtk
