/*
 * Reloads the main window's page after its rendering process ends, at once for a lone end and
 * after a message box for a repeated one. The listener set by watch leads to ended and on to
 * reload, which raises a flag that takes reads from the page-load callback. The lock covers that
 * flag and the time of the last end.
 */
#include "feat/window/page_recovery.hpp"

#include "feat/window/clock.hpp"
#include "i18n/i18n.hpp"
#include "logging/log.hpp"
#include "platform/desktop_shell.hpp"
#include "runtime/async_handler.hpp"
#include "runtime/runtime_handle.hpp"

namespace resolve::window {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::utils::resolve::window";

}  // namespace

void PageRecovery::watch(const std::shared_ptr<platform::Window>& window) {
  // Weak pointers keep the listener from extending the life of the window or of this object, which
  // must itself be owned by a shared_ptr.
  std::weak_ptr<PageRecovery> self = weak_from_this();
  std::weak_ptr<platform::Window> watched = window;
  window->on_event([self, watched](platform::WindowEvent& event) {
    auto* ended = std::get_if<platform::PageProcessEnded>(&event);
    if (!ended) return;
    if (auto recovery = self.lock()) recovery->ended(watched, ended->reason);
  });
}

bool PageRecovery::takes(platform::PageLoad load) {
  std::lock_guard guard(lock_);
  if (!reloading_) return false;
  // Earlier events of the same load leave the flag set, so the reload is claimed up to its end.
  if (load == platform::PageLoad::Finished) reloading_ = false;
  return true;
}

// On the window's loop thread.
void PageRecovery::ended(const std::weak_ptr<platform::Window>& window, const std::string& reason) {
  const std::uint64_t now = ::window::clock()->wall_millis();
  bool repeated = false;
  {
    std::lock_guard guard(lock_);
    // The order check keeps the unsigned subtraction from wrapping when the wall clock was set
    // back. Ends at 100000 and 159999 are 59999 ms apart and count as repeated; one at 160000
    // would not.
    repeated = last_end_ && now >= *last_end_ && now - *last_end_ < kRepeatMillis;
    last_end_ = now;
  }
  auto shown = window.lock();
  if (!shown) return;
  if (!repeated) {
    QN_LOG_WARN(LogCategory::Window, "the main window's page process {}; reloading the page", reason);
    reload(*shown);
    return;
  }
  QN_LOG_WARN(LogCategory::Window, "the main window's page process {} again within a minute; asking before reloading",
              reason);
  // The box waits for the user on the window's own loop: off this thread.
  std::weak_ptr<PageRecovery> self = weak_from_this();
  async_handler::spawn([self, window]() -> runtime::Task<void> {
    auto ask = [] {
      return platform::message_box({std::string(i18n::translate("window.pageEnded.title")),
                                    std::string(i18n::translate("window.pageEnded.message")),
                                    platform::MessageKind::Warning, false});
    };
    Result<bool> answered = co_await runtime::spawn_blocking(std::move(ask));
    // A box that could not be shown is only logged; the reload still follows.
    if (!answered.ok()) QN_LOG_WARN(LogCategory::Window, "the page's message could not be shown: {}", answered.error());
    auto recovery = self.lock();
    // Locked again because the window may have gone while the box was open.
    auto shown = window.lock();
    if (!recovery || !shown) co_return;
    QN_LOG_INFO(LogCategory::Window, "reloading the main window's page as its message asked");
    recovery->reload(*shown);
  });
}

void PageRecovery::reload(platform::Window& window) {
  {
    std::lock_guard guard(lock_);
    // Raised before the reload starts, so its first load event is already claimed. The lock is
    // released before the call because takes needs it too. On failure the flag is lowered again,
    // or it would claim the next unrelated load.
    reloading_ = true;
  }
  Status reloaded = window.reload();
  if (reloaded.ok()) return;
  QN_LOG_WARN(LogCategory::Window, "reloading the main window's page failed: {}", reloaded.error());
  std::lock_guard guard(lock_);
  reloading_ = false;
}

}  // namespace resolve::window
