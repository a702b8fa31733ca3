/*
 * Remembers how each window was placed and puts that back when a window of the same label appears
 * again. States live in a map by label, filled from a JSON file at open, updated by remember and
 * written whole by save. adopt ties a window to the installed store: it restores the window first
 * and then listens for its close requests, each of which takes the state at once and leaves the
 * file write to the runtime. One mutex guards the map and is held briefly, while an awaitable one
 * puts the file writes in order.
 */
#include "feat/window/window_state.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include <boost/json.hpp>
#include <fmt/format.h>

#include "logging/log.hpp"
#include "utils/atomic_write.hpp"
#include "utils/read_file.hpp"

namespace window_state {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::app_init";

std::mutex installed_lock;
std::shared_ptr<WindowStateStore>& installed_store() {
  static std::shared_ptr<WindowStateStore> store;
  return store;
}

// Gives the entry's value as T, or nothing when it is missing, not an integer or out of range, so
// that the cast cannot wrap. For a width, 4294967296 and -5 give nothing, and so does 1280.0,
// which is parsed as a double.
template <class T>
std::optional<T> number(const boost::json::object& entry, std::string_view key) {
  const boost::json::value* value = entry.if_contains(key);
  if (!value) return std::nullopt;
  if (value->is_uint64() && value->as_uint64() <= std::uint64_t(std::numeric_limits<T>::max()))
    return static_cast<T>(value->as_uint64());
  if (!value->is_int64()) return std::nullopt;
  std::int64_t n = value->as_int64();
  if (n < std::int64_t(std::numeric_limits<T>::min()) || n > std::int64_t(std::numeric_limits<T>::max()))
    return std::nullopt;
  return static_cast<T>(n);
}

void read_flag(const boost::json::object& entry, std::string_view key, bool& into) {
  const boost::json::value* value = entry.if_contains(key);
  if (value && value->is_bool()) into = value->as_bool();
}

WindowState decode(const boost::json::object& entry) {
  WindowState state;
  auto width = number<std::uint32_t>(entry, "width");
  auto height = number<std::uint32_t>(entry, "height");
  auto x = number<std::int32_t>(entry, "x");
  auto y = number<std::int32_t>(entry, "y");
  // Placement is taken whole or not at all: a zero width or one missing member leaves
  // has_placement false. The assignment resets the other members to their defaults, so the flags
  // must be read after it.
  if (width && height && x && y && *width > 0 && *height > 0) {
    state = WindowState{*width, *height, *x, *y, true};
  }
  read_flag(entry, "maximized", state.maximized);
  read_flag(entry, "visible", state.visible);
  read_flag(entry, "decorated", state.decorated);
  read_flag(entry, "fullscreen", state.fullscreen);
  return state;
}

std::map<std::string, WindowState> read_states(const std::filesystem::path& file) {
  std::map<std::string, WindowState> states;
  Result<std::string> text = help::read_file(file);
  if (!text) return states;
  boost::system::error_code ec;
  boost::json::value parsed = boost::json::parse(*text, ec);
  if (ec || !parsed.is_object()) {
    QN_LOG_WARN(LogCategory::Window, "window state file {} is not a JSON object; it is written anew", file.string());
    return states;
  }
  for (const auto& [label, entry] : parsed.as_object()) {
    if (entry.is_object()) states.emplace(std::string(label), decode(entry.as_object()));
  }
  return states;
}

boost::json::object encode(const WindowState& state) {
  boost::json::object entry;
  if (state.has_placement) {
    entry["width"] = state.width;
    entry["height"] = state.height;
    entry["x"] = state.x;
    entry["y"] = state.y;
  }
  entry["maximized"] = state.maximized;
  entry["visible"] = state.visible;
  entry["decorated"] = state.decorated;
  entry["fullscreen"] = state.fullscreen;
  return entry;
}

bool asked(const Result<bool>& answer) { return answer.ok() && *answer; }

void log_failure(const Status& status) {
  if (!status.ok()) QN_LOG_FAILURE(LogCategory::Window, status.error());
}

// A size larger than the screen it comes back on (a file edited by hand, a
// screen since swapped for a smaller one) is cut to that screen's work
// area, as a place off every screen is not taken either.
platform::PhysicalSize bounded_size(const platform::Window& window, const WindowState& state) {
  const platform::PhysicalSize size{state.width, state.height};
  Result<platform::PhysicalSize> area = window.work_area_size({state.x, state.y});
  if (!area.ok() || area->width == 0 || area->height == 0) return size;
  // Each side is cut by itself: 2560x1440 on a 1920x1040 work area becomes 1920x1040, while
  // 800x1440 becomes 800x1040.
  return {std::min(size.width, area->width), std::min(size.height, area->height)};
}

}  // namespace

std::shared_ptr<WindowStateStore> WindowStateStore::open(std::filesystem::path file, std::uint32_t flags,
                                                         runtime::RuntimeHandle runtime) {
  std::shared_ptr<WindowStateStore> store(new WindowStateStore(std::move(file), flags, runtime));
  store->states_ = read_states(store->file_);
  return store;
}

void WindowStateStore::restore(platform::Window& window) {
  std::optional<WindowState> found;
  {
    // The state is copied out so that the window calls below run without lock_.
    std::lock_guard guard(lock_);
    auto it = states_.find(window.label());
    if (it != states_.end()) found = it->second;
  }
  if (!found) return;
  const WindowState& state = *found;
  if (has(kDecorations)) log_failure(window.set_decorations(state.decorated));
  const platform::PhysicalSize size = bounded_size(window, state);
  if (state.has_placement && has(kSize)) {
    // The saved size is in pixels and set_size gets it divided by the scale: 1600x900 at scale 2
    // is passed as 800x450. A failed query or a scale of zero or less counts as 1, which also
    // keeps the division valid.
    double scale = window.scale_factor().value_or(1.0);
    if (scale <= 0) scale = 1.0;
    log_failure(window.set_size({size.width / scale, size.height / scale}));
  }
  // A place on a screen that is gone would put the window out of sight: it
  // stays where the toolkit put it.
  platform::Position position{state.x, state.y};
  if (state.has_placement && has(kPosition) && window.shows_on_a_monitor(position, size).value_or(false))
    log_failure(window.set_position(position));
  // Comes after size and position, so that the normal placement is set before the window is
  // maximized or goes full screen.
  if (state.maximized && has(kMaximized)) log_failure(window.maximize());
  if (state.fullscreen && has(kFullscreen)) log_failure(window.set_fullscreen(true));
}

void WindowStateStore::remember(platform::Window& window) {
  bool maximized = asked(window.is_maximized());
  bool fullscreen = asked(window.is_fullscreen());
  bool minimized = asked(window.is_minimized());
  bool visible = asked(window.is_visible());
  bool decorated = window.is_decorated().value_or(true);
  auto size = window.inner_size();
  auto position = window.outer_position();
  std::lock_guard guard(lock_);
  WindowState& state = states_[window.label()];
  if (has(kMaximized)) state.maximized = maximized;
  if (has(kFullscreen)) state.fullscreen = fullscreen;
  if (has(kVisible)) state.visible = visible;
  if (has(kDecorations)) state.decorated = decorated;
  // A hidden window's toolkit may not know where it is (GTK reports 0, 0).
  bool normal = visible && !maximized && !fullscreen && !minimized;
  // The flags above are stored all the same: a window maximized after being 1280x800 keeps
  // 1280x800 next to a maximized of true.
  if (!normal || !size || !position || size->width == 0 || size->height == 0) return;
  // The first placement is taken whole whatever the flags, since width, height, x and y count
  // together under has_placement; later ones update the flagged half.
  if (has(kSize) || !state.has_placement) {
    state.width = size->width;
    state.height = size->height;
  }
  if (has(kPosition) || !state.has_placement) {
    state.x = position->x;
    state.y = position->y;
  }
  state.has_placement = true;
}

void WindowStateStore::track(const std::shared_ptr<platform::Window>& window) {
  std::weak_ptr<platform::Window> weak = window;
  std::weak_ptr<WindowStateStore> self = weak_from_this();
  // Weak pointers, so that the listener keeps neither the window nor the store alive; with either
  // gone the event is passed over.
  window->on_event([weak, self](platform::WindowEvent& event) {
    if (!std::holds_alternative<platform::CloseRequested>(event)) return;
    auto window = weak.lock();
    auto store = self.lock();
    if (!window || !store) return;
    store->remember_and_save(*window);
  });
}

void WindowStateStore::remember_and_save(platform::Window& window) {
  remember(window);
  // The state was taken above on the calling thread, while the window is still there; only the
  // write is deferred. The captured shared pointer keeps the store alive until the write ends.
  runtime_.spawn([store = shared_from_this()]() -> runtime::Task<void> {
    Status saved = co_await store->save();
    if (!saved.ok()) QN_LOG_ERROR(LogCategory::Window, "failed to save the window state: {:#}", saved.error());
  });
}

runtime::Task<Status> WindowStateStore::save() {
  runtime::MutexGuard writing = co_await writing_.lock();
  // Serialized after the wait for writing_, so a save that queued behind another writes the newest
  // states and an older text cannot replace a newer one.
  std::string text = json();
  Status written = co_await help::atomic_write_file(file_, std::nullopt, std::move(text));
  if (!written.ok()) co_return std::move(written).context(fmt::format("failed to write {}", file_.string()));
  co_return Status{};
}

std::string WindowStateStore::json() const {
  boost::json::object all;
  std::lock_guard guard(lock_);
  for (const auto& [label, state] : states_) all[label] = encode(state);
  return boost::json::serialize(all);
}

void install(std::shared_ptr<WindowStateStore> store) {
  std::lock_guard guard(installed_lock);
  installed_store() = std::move(store);
}

std::shared_ptr<WindowStateStore> installed() {
  std::lock_guard guard(installed_lock);
  return installed_store();
}

void adopt(const std::shared_ptr<platform::Window>& window) {
  std::shared_ptr<WindowStateStore> store = installed();
  if (!store) return;
  store->restore(*window);
  store->track(window);
}

void keep_before_destroy(platform::Window& window) {
  if (std::shared_ptr<WindowStateStore> store = installed()) store->remember_and_save(window);
}

void save_at_exit(runtime::RuntimeHandle& runtime, const platform::WindowSystem& windows) {
  std::shared_ptr<WindowStateStore> store = installed();
  if (!store) return;
  for (const auto& window : windows.windows()) store->remember(*window);
  // Blocks, unlike remember_and_save, so that the write is finished before the exit goes on. One
  // save covers all the windows.
  Status saved = runtime.block_on(store->save());
  if (!saved.ok()) QN_LOG_ERROR(LogCategory::Window, "failed to save the window state: {:#}", saved.error());
}

}  // namespace window_state
