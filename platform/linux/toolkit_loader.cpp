// The program's side of the toolkit module: finding and loading it, and
// the toolkit calls of gtk_loop.hpp, gtk_windows.hpp and
// global_shortcut.hpp handed to it.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "platform/linux/gtk_loop.hpp"
#include "platform/program_module.hpp"
#include "platform/linux/toolkit.hpp"

namespace platform::gtk {
namespace {

namespace fs = std::filesystem;

using Entry = Toolkit* (*)();

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

Result<Toolkit*> load() {
  Result<void*> entry = program_module_entry(kToolkitModule, kToolkitEntry);
  if (!entry.ok()) return std::move(entry).error().context("the toolkit module could not be loaded");
  return reinterpret_cast<Entry>(*entry)();
}

struct Loaded {
  std::once_flag once;
  std::optional<Result<Toolkit*>> result;
  std::atomic<Toolkit*> toolkit{nullptr};
};

Loaded& loaded() {
  static Loaded state;
  return state;
}

// The toolkit for the calls that only run once a display is open.
Toolkit& required() {
  auto toolkit = load_toolkit();
  if (!toolkit.ok()) {
    std::fputs(fmt::format("[tarnwell] {:#}\n", toolkit.error()).c_str(), stderr);
    std::abort();
  }
  return **toolkit;
}

}  // namespace

bool display_may_open() {
  if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("GDK_BACKEND")) return true;
  // Without WAYLAND_DISPLAY the toolkit still tries the default socket.
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime_dir != nullptr && fs::exists(fs::path(runtime_dir) / "wayland-0", ec);
}

Result<Toolkit*> load_toolkit() {
  Loaded& state = loaded();
  std::call_once(state.once, [&] {
    state.result = load();
    if (state.result->ok()) state.toolkit.store(**state.result, std::memory_order_release);
  });
  return *state.result;
}

Toolkit* loaded_toolkit() { return loaded().toolkit.load(std::memory_order_acquire); }

bool open_display() {
  if (!display_may_open()) return false;
  auto toolkit = load_toolkit();
  if (!toolkit.ok()) {
    std::fputs(fmt::format("[tarnwell] {:#}\n", toolkit.error()).c_str(), stderr);
    return false;
  }
  return (*toolkit)->open_display();
}

bool on_loop_thread() {
  Toolkit* toolkit = loaded_toolkit();
  return toolkit != nullptr && toolkit->on_loop_thread();
}

// Without the module there is no loop to run work on.
bool invoke(std::function<void()> job) {
  Toolkit* toolkit = loaded_toolkit();
  return toolkit != nullptr && toolkit->invoke(std::move(job));
}

bool post(std::function<void()> job) {
  Toolkit* toolkit = loaded_toolkit();
  return toolkit != nullptr && toolkit->post(std::move(job));
}

void run() {
  if (Toolkit* toolkit = loaded_toolkit()) toolkit->run();
}

void quit() {
  if (Toolkit* toolkit = loaded_toolkit()) toolkit->quit();
}

std::shared_ptr<GtkWindowSystem> GtkWindowSystem::make(WebSettings settings) {
  return required().make_window_system(std::move(settings));
}

}  // namespace platform::gtk

namespace platform {

std::shared_ptr<GlobalShortcuts> make_x11_shortcuts() { return gtk::required().make_shortcuts(); }

}  // namespace platform

#if defined(__SANITIZE_ADDRESS__)
// The toolkit, its font and bus libraries and the script engine keep caches
// until the process ends and free them never; those are not our leaks. The
// sanitizer reads this from the program, not from the module.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libjavascriptcoregtk-4.1.so\nleak:libwebkit2gtk-4.1.so\n"
         "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n"
         "leak:libpango\nleak:libcairo\nleak:libharfbuzz\nleak:libX11\n";
}
#endif
