/*
 * Shows, hides, builds and destroys the main window, and decides from the window's present state
 * which of these a request means. show_main_window and toggle_main_window first pass a shared rate
 * limit, then look the window up through the application handle, classify it and either act on it
 * or build a new one from the installed host. Hiding takes a detour: a close request is sent, and
 * the listener attached at creation vetoes it and hides the window unless the application is
 * exiting. The installed host is shared under a mutex and copied out for each build.
 */
#include "feat/window/window_manager.hpp"

#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "config/config.hpp"
#include "core/notify/handle.hpp"
#include "feat/window/clock.hpp"
#include "feat/window/window_state.hpp"
#include "logging/log.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/time.hpp"

namespace window_manager {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::utils::window_manager";
constexpr std::uint64_t kMinimumInterval = 625;

// Wall-clock milliseconds of the last accepted operation, shared by show and toggle; 0 until the
// first one.
std::atomic<std::uint64_t> last_operation{0};

std::mutex host_lock;
// Callers hold host_lock while they use the reference.
app::MainWindowHost& installed_host() {
  static app::MainWindowHost host;
  return host;
}

app::MainWindowHost current_host() {
  std::lock_guard guard(host_lock);
  return installed_host();
}

// The close of the main window outside an exit hides it instead.
void hide_instead_of_close(platform::WindowEvent& event, platform::Window& window) {
  // While exiting, the request passes untouched, so the window can really close.
  if (handle::Handle::global().is_exiting()) return;
  auto* close = std::get_if<platform::CloseRequested>(&event);
  if (!close) return;
  close->prevent();
  (void)window.hide();
}

void hide_on_close(const std::shared_ptr<platform::Window>& window) {
  std::weak_ptr<platform::Window> weak = window;
  // A weak pointer, so that the window's own listener does not keep the window alive.
  window->on_event([weak](platform::WindowEvent& event) {
    if (auto window = weak.lock()) hide_instead_of_close(event, *window);
  });
}

bool query(const Result<bool>& answer) { return answer.ok() && *answer; }

MainWindowState classify(platform::Window& window) {
  bool minimized = query(window.is_minimized());
  bool visible = query(window.is_visible());
  bool focused = query(window.is_focused());
  // Checked before visible: a minimized window may also report itself visible, and toggle would
  // then hide it instead of bringing it back. When all three queries fail the result is Hidden, so
  // a show request tries to activate the window.
  if (minimized) return MainWindowState::Minimized;
  if (visible) return focused ? MainWindowState::VisibleFocused : MainWindowState::VisibleUnfocused;
  return MainWindowState::Hidden;
}

}  // namespace

std::string_view debug_name(MainWindowState state) {
  switch (state) {
    case MainWindowState::VisibleFocused:
      return "VisibleFocused";
    case MainWindowState::VisibleUnfocused:
      return "VisibleUnfocused";
    case MainWindowState::Minimized:
      return "Minimized";
    case MainWindowState::Hidden:
      return "Hidden";
    case MainWindowState::NotExist:
      return "NotExist";
  }
  return "NotExist";
}

std::string_view debug_name(WindowOperationResult result) {
  switch (result) {
    case WindowOperationResult::Shown:
      return "Shown";
    case WindowOperationResult::Hidden:
      return "Hidden";
    case WindowOperationResult::Created:
      return "Created";
    case WindowOperationResult::Destroyed:
      return "Destroyed";
    case WindowOperationResult::Failed:
      return "Failed";
    case WindowOperationResult::NoAction:
      return "NoAction";
  }
  return "Failed";
}

void install_host(app::MainWindowHost host) {
  // Reads host.windows before the move below empties it.
  handle::Handle::global().set_windows(host.windows);
  std::lock_guard guard(host_lock);
  installed_host() = std::move(host);
}

runtime::Task<bool> create_main_window(const app::MainWindowHost& app, bool should_create) {
  QN_LOG_DEBUG(LogCategory::Window, "开始创建主窗口, should_create={}", should_create);
  if (!should_create || !app.windows) co_return false;
  Draft<IKestrin> settings = co_await Config::kestrin();
  auto latest = settings.latest();
  // Every window call waits for the loop thread: off the workers.
  auto build = [&app, latest] { return resolve::window::build_main_window(app, *latest); };
  Result<std::shared_ptr<platform::Window>> built = co_await runtime::spawn_blocking(std::move(build));
  if (!built) {
    QN_LOG_ERROR(LogCategory::Window, "新窗口创建失败: {}", built.error());
    co_return false;
  }
  // Without this listener the close request that hide_main_window sends would go on to close the
  // window.
  hide_on_close(*built);
  QN_LOG_INFO(LogCategory::Window, "新窗口创建成功，等待前端渲染后显示");
  // What "render" above stands for: the window is shown when the webview's
  // load of the page ends, which may come before the front end's first frame.
  QN_LOG_INFO(LogCategory::Window, "the main window is shown at the end of its page load, not at the first frame");
  co_return true;
}

runtime::Task<bool> create_main_window(bool should_create) {
  // The copy lives in this coroutine's frame until the inner call ends, which matters because that
  // call keeps a reference to it across its awaits and in the blocking task.
  app::MainWindowHost host = current_host();
  co_return co_await create_main_window(host, should_create);
}

bool window_operation_allowed() {
  std::uint64_t last = last_operation.load();
  std::uint64_t now = window::clock()->wall_millis();
  // With the last operation at 10000, a call at 10400 is refused and one at 10625 passes. A
  // refusal leaves the stored time as it was, so rapid presses do not extend the wait. A clock set
  // back, with now below last, passes too. The exchange lets one of two simultaneous callers
  // through: the other finds the stored time changed and is refused.
  if ((now < last || now - last >= kMinimumInterval) && last_operation.compare_exchange_strong(last, now)) return true;
  QN_LOG_DEBUG(LogCategory::Window, "window operation rate limited");
  return false;
}

std::pair<std::shared_ptr<platform::Window>, MainWindowState> main_window_state() {
  std::shared_ptr<platform::Window> window = handle::Handle::global().get_main_window();
  if (!window) return {nullptr, MainWindowState::NotExist};
  MainWindowState state = classify(*window);
  return {std::move(window), state};
}

std::string window_status_text() {
  auto [window, state] = main_window_state();
  bool visible = window && query(window->is_visible());
  bool focused = window && query(window->is_focused());
  bool minimized = window && query(window->is_minimized());
  return fmt::format("窗口状态: {} | 可见: {} | 有焦点: {} | 最小化: {}", debug_name(state), visible, focused,
                     minimized);
}

WindowOperationResult activate_main_window(platform::Window& window) {
  QN_LOG_DEBUG(LogCategory::Window, "开始激活窗口");
  bool ok = true;
  if (query(window.is_minimized())) {
    QN_LOG_DEBUG(LogCategory::Window, "窗口已最小化，正在取消最小化");
    if (Status done = window.unminimize(); !done.ok()) {
      QN_LOG_WARN(LogCategory::Window, "取消最小化失败: {}", done.error());
      ok = false;
    }
  }
  if (Status done = window.show(); !done.ok()) {
    QN_LOG_WARN(LogCategory::Window, "显示窗口失败: {}", done.error());
    ok = false;
  }
  if (Status done = window.set_focus(); !done.ok()) {
    QN_LOG_WARN(LogCategory::Window, "设置窗口焦点失败: {}", done.error());
    ok = false;
  }
  // Going on top raises the window over the others, and dropping it at once leaves it free to be
  // covered again. Failures here do not touch ok.
  if (Status done = window.set_always_on_top(true); !done.ok())
    QN_LOG_DEBUG(LogCategory::Window, "设置置顶失败（非关键错误）: {}", done.error());
  if (Status done = window.set_always_on_top(false); !done.ok())
    QN_LOG_DEBUG(LogCategory::Window, "取消置顶失败（非关键错误）: {}", done.error());
  if (ok) {
    QN_LOG_INFO(LogCategory::Window, "窗口激活成功");
    return WindowOperationResult::Shown;
  }
  QN_LOG_WARN(LogCategory::Window, "窗口激活部分失败");
  return WindowOperationResult::Failed;
}

WindowOperationResult activate_existing_window(const std::shared_ptr<platform::Window>& window) {
  QN_LOG_DEBUG(LogCategory::Window, "窗口存在但被隐藏或最小化，将激活窗口");
  if (window) return activate_main_window(*window);
  QN_LOG_WARN(LogCategory::Window, "无法获取窗口实例");
  return WindowOperationResult::Failed;
}

WindowOperationResult hide_main_window(const std::shared_ptr<platform::Window>& window) {
  QN_LOG_DEBUG(LogCategory::Window, "窗口可见，将隐藏窗口");
  if (!window) {
    QN_LOG_WARN(LogCategory::Window, "无法获取窗口实例");
    return WindowOperationResult::Failed;
  }
  // A close request rather than hide(), so that the window's close listeners run too, among them
  // any that the state store attached to record size and position while the window is still
  // visible.
  if (Status closed = window->close(); !closed.ok()) {
    QN_LOG_WARN(LogCategory::Window, "隐藏窗口失败: {}", closed.error());
    return WindowOperationResult::Failed;
  }
  QN_LOG_INFO(LogCategory::Window, "窗口已成功隐藏");
  return WindowOperationResult::Hidden;
}

WindowOperationResult destroy_main_window() {
  std::shared_ptr<platform::Window> window = handle::Handle::global().get_main_window();
  if (!window) return WindowOperationResult::Failed;
  // Taken first, as the window's size and position must be read while it still exists.
  window_state::keep_before_destroy(*window);
  (void)window->destroy();
  QN_LOG_INFO(LogCategory::Window, "窗口已摧毁");
  return WindowOperationResult::Destroyed;
}

// Runs the hide handling directly on the event; listeners registered on the window are not called
// from here.
void post_main_window_event(platform::WindowEvent& event) {
  if (std::shared_ptr<platform::Window> window = handle::Handle::global().get_main_window())
    hide_instead_of_close(event, *window);
}

runtime::Task<WindowOperationResult> show_main_window() {
  // An accepted call uses up the interval even when it ends in NoAction below.
  if (!window_operation_allowed()) co_return WindowOperationResult::NoAction;
  QN_LOG_DEBUG(LogCategory::Window, "开始智能显示主窗口");
  QN_LOG_DEBUG(LogCategory::Window, "{}", window_status_text());
  MainWindowState first = main_window_state().second;
  if (first == MainWindowState::VisibleFocused) {
    QN_LOG_DEBUG(LogCategory::Window, "窗口已经可见且有焦点，无需操作");
    co_return WindowOperationResult::NoAction;
  }
  if (first != MainWindowState::NotExist) {
    // Looked up again to get the window together with a fresh state. If it was destroyed since the
    // first look, the answer is Failed and this call builds no new window.
    auto [window, state] = main_window_state();
    if (state == MainWindowState::VisibleFocused) {
      QN_LOG_DEBUG(LogCategory::Window, "窗口在检查期间已变为可见和有焦点状态");
      co_return WindowOperationResult::NoAction;
    }
    if (!window) co_return WindowOperationResult::Failed;
    co_return activate_main_window(*window);
  }
  QN_LOG_DEBUG(LogCategory::Window, "窗口不存在，创建新窗口");
  bool created = co_await create_main_window(true);
  if (!created) {
    QN_LOG_WARN(LogCategory::Window, "窗口创建失败");
    co_return WindowOperationResult::Failed;
  }
  QN_LOG_DEBUG(LogCategory::Window, "窗口创建成功");
  co_await runtime::sleep(std::chrono::milliseconds(50));
  co_return WindowOperationResult::Created;
}

runtime::Task<WindowOperationResult> toggle_main_window() {
  if (!window_operation_allowed()) co_return WindowOperationResult::NoAction;
  auto [window, state] = main_window_state();
  QN_LOG_DEBUG(LogCategory::Window, "当前状态: {}", debug_name(state));
  switch (state) {
    case MainWindowState::VisibleFocused:
    case MainWindowState::VisibleUnfocused:
      // An unfocused window is hidden too, not raised: a press while it sits behind others hides
      // it, and the next accepted press finds it Hidden and activates it.
      co_return hide_main_window(window);
    case MainWindowState::Minimized:
    case MainWindowState::Hidden:
      co_return activate_existing_window(window);
    case MainWindowState::NotExist:
      break;
  }
  QN_LOG_DEBUG(LogCategory::Window, "窗口不存在，将创建新窗口");
  bool created = co_await create_main_window(true);
  co_return created ? WindowOperationResult::Created : WindowOperationResult::Failed;
}

}  // namespace window_manager
