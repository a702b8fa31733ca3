#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "platform/window.hpp"
#include "runtime/mutex.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/task.hpp"

// The windows' size, position, maximized, visible, decorations and full
// screen, remembered by label in one JSON file of the app home and put back
// when a window of that label is built again. A window's state is taken when
// its close is asked for, before it is destroyed and, for every window still
// there, when the application exits.
//   auto store = window_state::WindowStateStore::open(home / window_state::kFileName, window_state::kAllFlags, rt);
//   window_state::install(store);           // at set-up
//   window_state::adopt(window);            // each window, right after it is built
//   window_state::save_at_exit(rt, windows); // on the exit event, on the loop thread
namespace window_state {

inline constexpr std::string_view kFileName = "window_state.json";

// Which properties are remembered.
inline constexpr std::uint32_t kSize = 1;
inline constexpr std::uint32_t kPosition = 2;
inline constexpr std::uint32_t kMaximized = 4;
inline constexpr std::uint32_t kVisible = 8;
inline constexpr std::uint32_t kDecorations = 16;
inline constexpr std::uint32_t kFullscreen = 32;
inline constexpr std::uint32_t kAllFlags = 63;

// Width and height are the inner size in pixels; x and y the outer corner.
// Size and position are those of the window in its normal placement, shown:
// a hidden, maximized, full-screen or minimized window keeps the ones taken
// before.
struct WindowState {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool has_placement = false;
  bool maximized = false;
  bool visible = false;
  bool decorated = true;
  bool fullscreen = false;
  bool operator==(const WindowState&) const = default;
};

class WindowStateStore : public std::enable_shared_from_this<WindowStateStore> {
 public:
  // Reads the file; a missing one remembers nothing, and so does one that is
  // not a JSON object (it is replaced at the next save). Entries that are not
  // objects, and members of the wrong type, are left out.
  static std::shared_ptr<WindowStateStore> open(std::filesystem::path file, std::uint32_t flags,
                                                runtime::RuntimeHandle runtime);

  // Puts the remembered state of the window's label back. The window is
  // shown by whoever built it, as a window that was never remembered is.
  void restore(platform::Window& window);
  // Takes the window's present state.
  void remember(platform::Window& window);
  // Takes it and writes the file on the runtime's threads.
  void remember_and_save(platform::Window& window);
  // Takes the state and writes the file on every close request, before the
  // listeners added after this one (the main window hides on close).
  void track(const std::shared_ptr<platform::Window>& window);
  // Writes every remembered state, atomically; later saves wait for earlier ones.
  runtime::Task<Status> save();

  std::string json() const;
  std::filesystem::path file() const { return file_; }

 private:
  WindowStateStore(std::filesystem::path file, std::uint32_t flags, runtime::RuntimeHandle runtime)
      : file_(std::move(file)), flags_(flags), runtime_(runtime) {}
  bool has(std::uint32_t flag) const { return (flags_ & flag) != 0; }

  std::filesystem::path file_;
  std::uint32_t flags_;
  runtime::RuntimeHandle runtime_;
  mutable std::mutex lock_;  // guards states_, never held across a wait
  std::map<std::string, WindowState> states_;
  runtime::Mutex writing_;
};

// The store of the running application; none until set-up installs one.
void install(std::shared_ptr<WindowStateStore> store);
std::shared_ptr<WindowStateStore> installed();

// With a store installed: restores the window and tracks its close requests.
void adopt(const std::shared_ptr<platform::Window>& window);

// With a store installed: takes the state of a window about to be destroyed
// without a close request (lightweight mode) and writes the file.
void keep_before_destroy(platform::Window& window);

// With a store installed: takes every window's state and writes the file.
// On the loop thread; waits for the write.
void save_at_exit(runtime::RuntimeHandle& runtime, const platform::WindowSystem& windows);

}  // namespace window_state
