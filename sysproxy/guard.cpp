#include "sysproxy/guard.hpp"

#include <fmt/format.h>

#include "logging/log.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/time.hpp"
#include "runtime/timeout.hpp"

namespace sysproxy {
namespace {

constexpr std::string_view kLogModule = "sysproxy::guard";
constexpr std::string_view kTarget = "sysproxy::guard";

#define GUARD_LOG(level, ...) QN_LOG_TARGET(::logging::Level::level, kTarget, __VA_ARGS__)

template <class Record>
void check_record(const Record& expected, std::string_view name, std::string_view setting) {
  GUARD_LOG(Debug, "GuardMonitor checking {}: {}", name, debug_text(expected));
  auto current = Record::read_registry();
  if (!current.ok()) {
    GUARD_LOG(Error, "Failed to read {}: {}", setting, current.error().message());
    return;
  }
  if (*current == expected) return;
  GUARD_LOG(Debug, "{} settings do not match! Expected: {}, Actual: {}", name, debug_text(expected),
            debug_text(*current));
  GUARD_LOG(Debug, "Resetting {} to: {}", name, debug_text(expected));
  if (Status written = expected.apply(); !written.ok()) {
    GUARD_LOG(Error, "Failed to set {}: {}", setting, written.error().message());
  }
}

void check(const GuardType& type) {
  if (const auto* proxy = std::get_if<Sysproxy>(&type)) return check_record(*proxy, "Sysproxy", "system proxy");
  if (const auto* pac = std::get_if<Autoproxy>(&type)) return check_record(*pac, "Autoproxy", "auto proxy");
  GUARD_LOG(Debug, "GuardMonitor has no GuardType set, skipping check.");
}

// One check on a blocking thread; built outside the caller's co_await.
runtime::Task<void> check_on_blocking_thread(const GuardType& type) {
  auto job = [type] { check(type); };
  return runtime::spawn_blocking(std::move(job));
}

}  // namespace

std::string debug_text(const GuardType& type) {
  if (const auto* proxy = std::get_if<Sysproxy>(&type)) return fmt::format("Sysproxy({})", debug_text(*proxy));
  if (const auto* pac = std::get_if<Autoproxy>(&type)) return fmt::format("Autoproxy({})", debug_text(*pac));
  return "None";
}

std::string_view state_name(GuardState state) {
  switch (state) {
    case GuardState::Running:
      return "Running";
    case GuardState::Stopped:
      return "Stopped";
    case GuardState::NeedRestart:
      return "NeedRestart";
    case GuardState::Pending:
      return "Pending";
  }
  return "Stopped";
}

std::string duration_text(std::chrono::nanoseconds duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  const auto nanos = (duration - seconds).count();
  if (nanos == 0) return fmt::format("{}s", seconds.count());
  std::string fraction = fmt::format("{:09}", nanos);
  while (fraction.back() == '0') fraction.pop_back();
  return fmt::format("{}.{}s", seconds.count(), fraction);
}

GuardMonitor::GuardMonitor(GuardType type, std::chrono::nanoseconds interval)
    : guard_type_(std::move(type)), interval_(interval) {
  GUARD_LOG(Debug, "Create GuardMonitor with interval: {}", duration_text(interval_));
  GUARD_LOG(Debug, "GuardType: {}", debug_text(guard_type_));
}

void GuardMonitor::set_state(GuardState state) {
  GUARD_LOG(Debug, "GuardMonitor setting state to: {}", state_name(state));
  shared_->state.store(static_cast<std::uint8_t>(state));
}

void GuardMonitor::set_interval(std::chrono::nanoseconds interval) {
  GUARD_LOG(Debug, "Setting interval: {}", duration_text(interval));
  if (state() != GuardState::Stopped && interval != interval_) {
    GUARD_LOG(Debug, "Interval changed while running, monitor should be restarted.");
    set_state(GuardState::NeedRestart);
  }
  interval_ = interval;
}

void GuardMonitor::set_guard_type(GuardType type) {
  GUARD_LOG(Debug, "Setting guard_type: {}", debug_text(type));
  if (state() != GuardState::Stopped && type != guard_type_) {
    GUARD_LOG(Debug, "GuardType changed while running, monitor should be restarted.");
    set_state(GuardState::NeedRestart);
  }
  guard_type_ = std::move(type);
}

runtime::Task<bool> GuardMonitor::start() {
  GUARD_LOG(Debug, "Starting GuardMonitor...");
  GuardState current = state();
  if (current == GuardState::Running || current == GuardState::Pending) {
    GUARD_LOG(Debug, "GuardMonitor is already running or pending, skipping start.");
    co_return false;
  }
  if (current == GuardState::NeedRestart) {
    GUARD_LOG(Debug, "GuardMonitor is in NeedRestart state, stopping and restarting...");
    stop();
    co_await runtime::sleep(std::chrono::milliseconds(50));
  }
  if (!shared_->idle.borrow()) {
    GUARD_LOG(Warn, "GuardMonitor's previous run has not finished yet; not starting.");
    co_return false;
  }
  shared_->idle.send(false);
  auto expected = static_cast<std::uint8_t>(GuardState::Stopped);
  if (!shared_->state.compare_exchange_strong(expected, static_cast<std::uint8_t>(GuardState::Pending))) {
    GUARD_LOG(Debug, "GuardMonitor is not in Stopped state, skipping start.");
    shared_->idle.send(true);
    co_return false;
  }
  stop_signal_ = std::make_shared<runtime::Notify>();
  runtime::spawn(run(guard_type_, interval_, shared_, stop_signal_));
  GUARD_LOG(Debug, "GuardMonitor spawned successfully.");
  co_return true;
}

void GuardMonitor::stop() {
  GUARD_LOG(Debug, "Stopping GuardMonitor...");
  if (state() == GuardState::Stopped) {
    GUARD_LOG(Debug, "GuardMonitor is already stopped, skipping stop.");
    return;
  }
  set_state(GuardState::Stopped);
  stop_signal_->notify_one();
  GUARD_LOG(Debug, "GuardMonitor has been stopped.");
}

runtime::Task<bool> GuardMonitor::wait_stopped(runtime::watch::Receiver<bool> idle, std::chrono::nanoseconds limit) {
  // A limit no clock can reach waits without one.
  const bool bounded = limit < std::chrono::hours(24 * 365 * 100);
  const auto deadline = runtime::Clock::now() + std::chrono::duration_cast<runtime::Duration>(
                                                    bounded ? limit : std::chrono::nanoseconds::zero());
  while (!idle.borrow()) {
    if (!bounded) {
      if (!(co_await idle.changed()).ok()) co_return false;
      continue;
    }
    const auto now = runtime::Clock::now();
    if (now >= deadline) co_return false;
    Status changed = co_await runtime::timeout(deadline - now, idle.changed());
    if (!changed.ok()) co_return idle.borrow();
  }
  co_return true;
}

runtime::Task<void> GuardMonitor::run(GuardType type, std::chrono::nanoseconds interval, std::shared_ptr<Shared> shared,
                                      std::shared_ptr<runtime::Notify> stop_signal) {
  // However the task ends: Stopped first, then idle.
  struct Finish {
    Shared& shared;
    ~Finish() {
      shared.state.store(static_cast<std::uint8_t>(GuardState::Stopped));
      shared.idle.send(true);
    }
  } finish{*shared};
  auto next = runtime::Clock::now();
  GUARD_LOG(Debug, "GuardMonitor started with interval: {}", duration_text(interval));
  auto expected = static_cast<std::uint8_t>(GuardState::Pending);
  if (!shared->state.compare_exchange_strong(expected, static_cast<std::uint8_t>(GuardState::Running))) {
    GUARD_LOG(Debug, "GuardMonitor was stopped before it started; exiting without checking.");
    co_return;
  }
  for (;;) {
    auto current = static_cast<GuardState>(shared->state.load());
    if (current == GuardState::NeedRestart) {
      GUARD_LOG(Debug, "GuardMonitor detected NeedRestart state, stopping...");
      co_return;
    }
    if (current == GuardState::Stopped) co_return;
    auto now = runtime::Clock::now();
    if (next > now) {
      auto notified = co_await runtime::timeout(next - now, stop_signal->notified());
      if (notified.ok()) {
        GUARD_LOG(Debug, "GuardMonitor received stop notification.");
        co_return;
      }
    }
    co_await check_on_blocking_thread(type);
    next += std::chrono::duration_cast<runtime::Clock::duration>(interval);
  }
}

}  // namespace sysproxy
