/*
 * Has the process-wide timer refresh itself and keeps the outcome here: a failure goes to the log,
 * and callers get no status to handle.
 */
#include "cmd/profile/timer_refresh.hpp"

#include "core/notify/handle.hpp"
#include "core/timer/timer.hpp"
#include "logging/log.hpp"

namespace cmd::profile {
namespace {

constexpr std::string_view kLogModule = "app_lib::cmd::profile";
using logging::LogCategory;

}  // namespace

runtime::Task<void> refresh_timer() {
  Status refreshed = co_await timer::Timer::global().refresh();
  if (!refreshed.ok()) QN_LOG_FAILURE(LogCategory::Timer, refreshed.error().message());
}

runtime::Task<void> refresh_timer_after_patch(std::string uid) {
  QN_LOG_INFO(LogCategory::Timer, "Timer update settings changed, refreshing timer...");
  Status refreshed = co_await timer::Timer::global().refresh();
  if (!refreshed.ok()) {
    QN_LOG_ERROR(LogCategory::Timer, "Failed to refresh timer: {:#}", refreshed.error());
    // Leaving here holds the event back, so the front end is told of a change only after the timer
    // has taken it.
    co_return;
  }
  handle::Handle::global().emit_event(handle::TimerUpdated{std::move(uid)});
}

}  // namespace cmd::profile
