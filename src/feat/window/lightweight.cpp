/*
 * Moves the client between the states of lightweight mode and runs the countdown that enters it
 * automatically. Window listeners turn close requests and gained focus into Start and Cancel
 * commands for a single countdown task; when its delay runs out, auto_timer_task enters the mode,
 * which destroys the window and begins handing memory back. A shared generation number binds
 * listeners and countdowns to the arming that made them, and disabling the automatic mode advances
 * it so that older ones lose their effect. An arming therefore has to use a generation read before
 * its own checks.
 */
#include "feat/window/lightweight.hpp"

#include <atomic>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>

#include "config/config.hpp"
#include "core/notify/desktop_surface.hpp"
#include "core/notify/handle.hpp"
#include "feat/window/clock.hpp"
#include "feat/window/window_manager.hpp"
#include "logging/log.hpp"
#include "runtime/async_handler.hpp"
#include "platform/process_memory.hpp"
#include "runtime/mpsc.hpp"
#include "runtime/time.hpp"
#include "task/countdown.hpp"

namespace lightweight {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::lightweight";
constexpr std::uint64_t kDefaultMinutes = 10;

// Holds a LightweightState. Off to On and On to Exiting go through compare_and_swap, so one of
// several simultaneous callers wins; the step back to Off is a plain store by the caller that won
// Exiting.
std::atomic<std::uint8_t> mode{0};
std::atomic<std::uint64_t> generation{0};

struct ListenerSlot {
  std::optional<platform::ListenerId> id;
  std::string_view label;
  // Selects the event arm_slot listens for: true for close requests, false for gained focus.
  bool close = false;
};

std::mutex listener_lock;
ListenerSlot close_slot{std::nullopt, "窗口关闭", true};
ListenerSlot focus_slot{std::nullopt, "窗口焦点", false};

bool compare_and_swap(LightweightState from, LightweightState to) {
  auto expected = static_cast<std::uint8_t>(from);
  return mode.compare_exchange_strong(expected, static_cast<std::uint8_t>(to));
}

runtime::Task<IKestrin> committed_settings() {
  Draft<IKestrin> settings = co_await Config::kestrin();
  co_return *settings.committed();
}

// Only an explicit true counts, in the committed and in the latest record.
runtime::Task<bool> auto_mode_enabled() {
  Draft<IKestrin> settings = co_await Config::kestrin();
  co_return settings.committed()->enable_auto_light_weight_mode.value_or(false) &&
      settings.latest()->enable_auto_light_weight_mode.value_or(false);
}

runtime::Task<void> countdown_delay() {
  IKestrin settings = co_await committed_settings();
  std::uint64_t minutes = settings.auto_light_weight_minutes.value_or(kDefaultMinutes);
  QN_LOG_INFO(LogCategory::Timer, "Lightweight mode timer set, entering lightweight mode in {} minutes", minutes);
  constexpr std::uint64_t kMaxMillis = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Saturates before multiplying, so that a huge setting cannot wrap round to a short delay. The
  // default of 10 minutes gives 600000 ms; a count above kMaxMillis / 60000 becomes kMaxMillis,
  // which still fits the signed type used below.
  std::uint64_t millis = minutes > kMaxMillis / 60000 ? kMaxMillis : minutes * 60000;
  co_await window::clock()->sleep_for(std::chrono::milliseconds(static_cast<std::int64_t>(millis)));
}

runtime::Task<void> auto_timer_task(task::CountdownToken started) {
  // Compared again at expiry, because the automatic mode may have been disabled while the delay
  // ran.
  if (started != generation.load()) co_return;
  QN_LOG_INFO(LogCategory::Timer, "Lightweight mode timer expired, entering lightweight mode");
  enter_lightweight_mode();
  async_handler::spawn([]() -> runtime::Task<void> { co_await refresh_tray_state(); });
}

// The first call builds the channel and starts the countdown's task; later calls get the same
// sender, so commands from both listeners and from mode changes queue up in one place. The
// predicate given to the countdown accepts a token only while it equals the current generation.
runtime::mpsc::Sender<task::CountdownCommand>& countdown() {
  static runtime::mpsc::Sender<task::CountdownCommand> sender = [] {
    auto [tx, rx] = runtime::mpsc::unbounded<task::CountdownCommand>();
    task::Countdown count{std::move(rx), &countdown_delay,
                          [](task::CountdownToken token) { return token == generation.load(); }, &auto_timer_task};
    async_handler::spawn([count = std::move(count)]() mutable { return std::move(count).run(); });
    return std::move(tx);
  }();
  return sender;
}

void send(task::CountdownCommand command) { (void)countdown().send(std::move(command)); }

// What the window's toolkit and webview held goes back to the system: the
// heap's freed pages, and the code pages only the window ran, so the mode
// costs what a start without a window costs. The toolkit finishes tearing
// the window down on its loop a moment after the destroy returns, and its
// script engine and allocator tidy up on timers of their own for some
// seconds after that, touching code and heap again: the memory is given
// back once more each time the process has grown back since, for as long
// as the mode lasts and at most kGiveBackRounds seconds.
constexpr auto kTeardown = std::chrono::seconds(2);
constexpr int kGiveBackRounds = 30;
constexpr std::uint64_t kRegrowthBytes = 512 * 1024;

// Runs on a blocking thread to keep the event loop free. The measurement comes after both
// releases, so it can serve as the baseline for regrowth.
runtime::Task<std::uint64_t> release_and_measure() {
  co_return co_await runtime::spawn_blocking([] {
    platform::release_free_heap();
    platform::trim_working_set();
    return platform::process_resident_bytes();
  });
}

void give_back_memory() {
  async_handler::spawn([]() -> runtime::Task<void> {
    co_await runtime::sleep(kTeardown);
    std::uint64_t after = co_await release_and_measure();
    for (int round = 0; round < kGiveBackRounds && is_in_lightweight_mode(); ++round) {
      co_await runtime::sleep(std::chrono::seconds(1));
      // The baseline moves only after a release, so slow growth adds up over the rounds: with 100
      // MiB left after the last release, the next one happens once the process exceeds 100.5 MiB.
      if (platform::process_resident_bytes() > after + kRegrowthBytes) after = co_await release_and_measure();
    }
  });
}

// The generation is not compared here but travels inside Start, for the countdown and
// auto_timer_task to check.
void on_close_requested(std::uint64_t bound) {
  send(task::Start{bound});
  QN_LOG_INFO(LogCategory::Lightweight, "监听到关闭请求，开始轻量模式计时");
}

void on_window_focus(std::uint64_t bound) {
  // A listener from an older arming must not cancel a countdown that belongs to a newer one.
  if (bound != generation.load()) return;
  send(task::Cancel{});
  QN_LOG_DEBUG(LogCategory::Lightweight, "监听到窗口获得焦点，取消轻量模式计时");
}

// With the listener lock held.
void take_listener(ListenerSlot& slot) {
  // Emptying the slot first makes a second call a no-op, and the slot is cleared even when there
  // is no window left to unregister from.
  std::optional<platform::ListenerId> id = std::exchange(slot.id, std::nullopt);
  if (!id) return;
  if (auto window = handle::Handle::global().get_main_window()) window->remove_listener(*id);
  QN_LOG_DEBUG(LogCategory::Lightweight, "取消了{}监听", slot.label);
}

// With the listener lock held.
void arm_slot(ListenerSlot& slot, std::uint64_t bound) {
  std::shared_ptr<platform::Window> window = handle::Handle::global().get_main_window();
  if (!window) return;
  if (slot.id) {
    window->remove_listener(*slot.id);
    QN_LOG_DEBUG(LogCategory::Lightweight, "覆盖旧的{}监听", slot.label);
  }
  if (slot.close) {
    // The generation is captured by value, so this registration stays bound to the arming that
    // made it.
    slot.id = window->on_event([bound](platform::WindowEvent& event) {
      if (std::holds_alternative<platform::CloseRequested>(event)) on_close_requested(bound);
    });
  } else {
    slot.id = window->on_event([bound](platform::WindowEvent& event) {
      auto* focused = std::get_if<platform::Focused>(&event);
      if (focused && focused->focused) on_window_focus(bound);
    });
  }
}

}  // namespace

LightweightState state() { return static_cast<LightweightState>(mode.load()); }

bool is_in_lightweight_mode() { return state() == LightweightState::On; }

std::uint64_t listener_generation() { return generation.load(); }

bool enter_lightweight_mode() {
  // Exiting is refused as well as On, so a countdown that expires while the window is being
  // re-created cannot destroy it again.
  if (!compare_and_swap(LightweightState::Off, LightweightState::On)) {
    QN_LOG_DEBUG(LogCategory::Lightweight, "无需进入轻量模式，跳过调用");
    return false;
  }
  QN_LOG_INFO(LogCategory::Lightweight, "轻量模式已开启");
  // The mode stays on whatever the window operation returns; memory is handed back only when a
  // window was really destroyed.
  if (window_manager::destroy_main_window() == window_manager::WindowOperationResult::Destroyed) give_back_memory();
  return true;
}

runtime::Task<bool> entry_lightweight_mode_async() {
  bool entered = enter_lightweight_mode();
  if (entered) send(task::Cancel{});
  co_await refresh_tray_state();
  co_return entered;
}

runtime::Task<void> refresh_tray_state() {
  std::shared_ptr<desktop::DesktopSurface> surface = handle::Handle::global().desktop();
  if (!surface) co_return;
  Status refreshed = co_await surface->rebuild_tray_menu();
  if (!refreshed.ok()) QN_LOG_WARN(LogCategory::Lightweight, "更新托盘轻量模式状态失败: {}", refreshed.error());
}

runtime::Task<bool> exit_lightweight_mode() {
  // Claims the exit: a second caller arriving during it finds Exiting and gets false.
  if (!compare_and_swap(LightweightState::On, LightweightState::Exiting)) {
    QN_LOG_DEBUG(LogCategory::Lightweight, "轻量模式不在退出条件（可能已退出或正在退出），跳过调用");
    co_await refresh_tray_state();
    co_return false;
  }
  QN_LOG_INFO(LogCategory::Lightweight, "正在退出轻量模式");
  (void)co_await window_manager::show_main_window();
  // Read after the window is back, since arm_slot needs one to attach to, but before the settings
  // are awaited. If the automatic mode is disabled during that wait, this number is outdated and
  // arm_close_listener registers nothing.
  std::uint64_t current = generation.load();
  bool rearm = co_await auto_mode_enabled();
  if (rearm) arm_close_listener(current);
  send(task::Cancel{});
  // Stored last, so that entering stays blocked until the window is shown, the listeners are armed
  // and the cancel is queued.
  mode.store(static_cast<std::uint8_t>(LightweightState::Off));
  QN_LOG_INFO(LogCategory::Lightweight, "轻量模式已关闭");
  co_await refresh_tray_state();
  co_return true;
}

runtime::Task<void> open_dashboard() {
  bool left = co_await exit_lightweight_mode();
  // A successful exit has already shown the window; false also covers the ordinary case where the
  // mode was off.
  if (!left) (void)co_await window_manager::show_main_window();
}

void disable_auto_lightweight_mode() {
  QN_LOG_INFO(LogCategory::Lightweight, "关闭自动轻量模式");
  // Advanced before the lock is taken. An arming that holds the lock with the old number finishes
  // first and has its listeners removed below; one that gets the lock later sees the new number
  // and stops.
  generation.fetch_add(1);
  send(task::Cancel{});
  std::lock_guard guard(listener_lock);
  take_listener(close_slot);
  take_listener(focus_slot);
}

void arm_close_listener(std::uint64_t armed_generation) {
  std::lock_guard guard(listener_lock);
  // Checked under the lock: an arming begun at generation 4 does nothing once disabling has moved
  // the number to 5.
  if (armed_generation != generation.load()) return;
  arm_slot(close_slot, armed_generation);
  arm_slot(focus_slot, armed_generation);
}

}  // namespace lightweight
